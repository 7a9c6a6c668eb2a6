#include "base/json/parse.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json/locate.h"

namespace corvessa::base::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Error at(std::string message, TextPosition p) {
  return {.message = std::move(message), .line = p.line, .column = p.column};
}

// Builds a `Value` from nlohmann's SAX events, keeping duplicate keys and the
// lexical kind of each number, which nlohmann's own DOM would lose.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  // Only negative integers come here, so a zero is "-0", which unsigned
  // fields must refuse like any negative number.
  bool number_integer(number_integer_t i) override {
    return add(i == 0 ? Value::negative_zero() : Value(i));
  }
  bool number_unsigned(number_unsigned_t u) override { return add(Value(u)); }
  bool number_float(number_float_t f, const string_t&) override { return add(Value(f)); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value(Object{})); }
  bool key(string_t& k) override {
    pending_keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array{})); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t offset, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // nlohmann counts the offending character, so step back onto it.
    const TextPosition p = position_of(text_, offset == 0 ? 0 : offset - 1);
    if (root_ && stack_.empty()) {
      error_ = at("trailing characters", p);
    } else if (!error_) {
      error_ = at(describe_syntax(e.what()), p);
    }
    return false;
  }

  std::expected<Value, Error> result() && {
    if (error_) return std::unexpected(std::move(*error_));
    if (!root_) return std::unexpected(at("EOF while parsing a value", position_of(text_, 0)));
    return std::move(*root_);
  }

 private:
  static std::string describe_syntax(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax
    // error while parsing value - invalid literal; last read: 'x'", or
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
    if (const auto colon = what.find(": "); colon != std::string_view::npos) {
      return std::string(what.substr(colon + 2));
    }
    if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != what.npos) {
      return std::string(what.substr(tag_end + 2));
    }
    return std::string(what);
  }

  bool fail(std::string message) {
    error_ = Error{std::move(message)};
    return false;
  }

  // Places a finished value into its container, or makes it the root.
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& top = *stack_.back();
    if (Object* object = top.as_object()) {
      object->emplace_back(std::move(pending_keys_.back()), std::move(v));
      pending_keys_.pop_back();
    } else {
      top.as_array()->push_back(std::move(v));
    }
    return true;
  }

  bool open(Value container) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      return fail(fmt::format("recursion limit exceeded (deeper than {} levels)", kMaxDepth));
    }
    Value* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &*root_;
    } else {
      Value& top = *stack_.back();
      if (Object* object = top.as_object()) {
        object->emplace_back(std::move(pending_keys_.back()), std::move(container));
        pending_keys_.pop_back();
        slot = &object->back().second;
      } else {
        top.as_array()->push_back(std::move(container));
        slot = &top.as_array()->back();
      }
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  std::optional<Value> root_;
  // Open containers, innermost last. Pointers stay valid: a container only
  // grows while it is the innermost one, and then nothing points into it.
  std::vector<Value*> stack_;
  std::vector<std::string> pending_keys_;
  std::optional<Error> error_;
};

}  // namespace

std::expected<Value, Error> parse(std::string_view text) {
  // nlohmann would skip it silently.
  if (text.starts_with(kByteOrderMark)) {
    return std::unexpected(at("byte-order mark before the value", position_of(text, 0)));
  }
  Builder builder(text);
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  return std::move(builder).result();
}

}  // namespace corvessa::base::json
