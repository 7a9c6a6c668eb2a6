/*
 * Turns a value into JSON text by recursion, and can reorder object members by key. Both public
 * writers start the same recursion on an empty string and differ only in the indent, where 0 means
 * compact; containers recurse and everything else ends in one scalar switch. All output is
 * appended to that single string, so a helper that inspects it must look only at the part it
 * added. Sorting is a separate step on the value, before writing.
 */
#include "base/json/write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace corvessa::base::json {
namespace {

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The copy is made only for ill-formed text; an empty `valid` means the original is used as it
  // stands.
  const std::string valid = utf8::is_valid(text) ? std::string() : utf8::to_valid(text);
  const std::string_view s = valid.empty() ? text : std::string_view(valid);
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class N>
void write_number(std::string& out, N n) {
  // A 64-bit integer takes at most 20 characters and the shortest round-trip form of a double at
  // most 24, so the conversion always fits.
  std::array<char, 32> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), result.ptr);
}

void write_float(std::string& out, double d) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  const std::size_t start = out.size();
  write_number(out, d);
  // to_chars gives "3" for 3.0, the spelling of an integer, so ".0" keeps the kind visible. The
  // search begins at `start` because earlier text may hold a '.' or an 'e'.
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      break;
    case Value::Kind::kBool:
      out += *v.as_bool() ? "true" : "false";
      break;
    case Value::Kind::kUnsigned:
      write_number(out, *v.as_unsigned());
      break;
    case Value::Kind::kSigned:
      // A signed zero was read as "-0".
      if (*v.as_signed() == 0) out.push_back('-');
      write_number(out, *v.as_signed());
      break;
    case Value::Kind::kFloat:
      write_float(out, *v.as_float());
      break;
    case Value::Kind::kString:
      write_string(out, *v.as_string());
      break;
    case Value::Kind::kArray:
    case Value::Kind::kObject:
      break;
  }
}

void write(std::string& out, const Value& v, int indent, int depth) {
  const bool pretty = indent > 0;
  const auto newline = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level * indent), ' ');
  };
  if (const Array* array = v.as_array()) {
    out.push_back('[');
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out.push_back(',');
      newline(depth + 1);
      write(out, (*array)[i], indent, depth + 1);
    }
    // An empty array stays "[]" with no line break inside.
    if (!array->empty()) newline(depth);
    out.push_back(']');
  } else if (const Object* object = v.as_object()) {
    out.push_back('{');
    for (std::size_t i = 0; i < object->size(); ++i) {
      if (i > 0) out.push_back(',');
      newline(depth + 1);
      write_string(out, (*object)[i].first);
      out += pretty ? ": " : ":";
      write(out, (*object)[i].second, indent, depth + 1);
    }
    if (!object->empty()) newline(depth);
    out.push_back('}');
  } else {
    write_scalar(out, v);
  }
}

}  // namespace

std::string write_compact(const Value& value) {
  std::string out;
  write(out, value, 0, 0);
  return out;
}

std::string write_pretty(const Value& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

Value sorted_keys(Value value) {
  if (Array* array = value.as_array()) {
    for (Value& element : *array) element = sorted_keys(std::move(element));
  } else if (Object* object = value.as_object()) {
    for (Member& member : *object) member.second = sorted_keys(std::move(member.second));
    // Stability keeps duplicate keys in their order, so `find` still returns the same one of them.
    std::stable_sort(object->begin(), object->end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
  }
  return value;
}

}  // namespace corvessa::base::json
