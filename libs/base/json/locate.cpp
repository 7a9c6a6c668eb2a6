/*
 * Turns the path held in a JSON error into a line and column by scanning the text a second time.
 * `locate` has `offset_of` enter one container per path step, take the byte offset that the
 * error's anchor asks for, and count lines up to it. The scan builds no values, and a path that
 * does not fit the text leaves the error's position as it was.
 */
#include "base/json/locate.h"

#include <optional>

namespace corvessa::base::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a text that has already parsed, so it checks only what keeps it
// within bounds.
class Walker {
 public:
  explicit Walker(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }

  void skip_value() {
    const char c = peek();
    if (c == '"') {
      skip_string();
    } else if (c == '{' || c == '[') {
      std::size_t depth = 0;
      do {
        const char d = peek();
        // Strings are skipped whole, so the bracket inside `["]"]` does not lower `depth`.
        if (d == '"') {
          skip_string();
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        ++pos_;
      } while (depth > 0 && !at_end());
    } else {
      while (!at_end() && !is_space(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != ']' &&
             text_[pos_] != '}') {
        ++pos_;
      }
    }
  }

  // Moves from a container's opening bracket to the value of its member or
  // element `index`; `key` receives where an object member's key begins.
  bool enter(std::size_t index, std::size_t& key) {
    const char open = peek();
    if (open != '{' && open != '[') return false;
    ++pos_;
    for (std::size_t i = 0;; ++i) {
      skip_space();
      if (at_end() || peek() == '}' || peek() == ']') return false;
      key = pos_;
      if (open == '{') {
        skip_string();
        skip_space();
        ++pos_;  // the colon
        skip_space();
      }
      // In `{"a":1,"b":2}`, index 1 stops here with `key` at 7 and the position at 11.
      if (i == index) return true;
      skip_value();
      skip_space();
      if (peek() == ',') ++pos_;
    }
  }

 private:
  void skip_string() {
    // Steps over the opening quote; after it a backslash takes the next byte along, so `\"` does
    // not end the string.
    ++pos_;
    while (!at_end() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::size_t> offset_of(std::string_view text, const Error& error) {
  Walker walker(text);
  walker.skip_space();
  // Stays at the start of the whole value when the path is empty, as no step then sets it.
  std::size_t key = walker.pos();
  for (const PathStep& step : error.path) {
    if (!walker.enter(step.index, key)) return std::nullopt;
  }
  switch (error.anchor) {
    case Error::Anchor::kValue:
      return walker.pos();
    case Error::Anchor::kKey:
      return key;
    case Error::Anchor::kEnd:
      walker.skip_value();
      // `skip_value` stops one past the value: for `[1,2]` it ends at 5, and the closing bracket
      // is at 4.
      return walker.pos() == 0 ? 0 : walker.pos() - 1;
  }
  return std::nullopt;
}

}  // namespace

TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

void locate(std::string_view text, Error& error) {
  const auto offset = offset_of(text, error);
  if (!offset) return;
  const TextPosition p = position_of(text, *offset);
  error.line = p.line;
  error.column = p.column;
}

}  // namespace corvessa::base::json
