/*
 * Turns the guard's map of signs into text and back, and provides the escaping that both
 * directions rely on. The writer escapes each key, so raw tabs and line feeds occur only as
 * separators. The parser splits on those first and unescapes the key last, which keeps a decoded
 * line break from starting another entry.
 */
#include "engine/exec/guard_seen.h"

#include <charconv>
#include <optional>

namespace corvessa::engine::exec {
namespace {

// Failure is nullopt rather than 0, because 0 is a valid time.
std::optional<std::uint64_t> parse_ms(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

void parse_line(std::string_view line, SeenMap& seen) {
  const auto first_tab = line.find('\t');
  // A tab at the front means there is no kind letter. Past this check the line is not empty, which
  // line.front() below depends on.
  if (first_tab == std::string_view::npos || first_tab == 0) return;
  const auto second_tab = line.find('\t', first_tab + 1);
  if (second_tab == std::string_view::npos) return;
  const auto at_ms = parse_ms(line.substr(first_tab + 1, second_tab - first_tab - 1));
  if (!at_ms) return;
  seen.insert_or_assign(guard_unescape(line.substr(second_tab + 1)),
                        SeenSign{.kind = line.front(), .at_ms = *at_ms});
}

}  // namespace

std::string guard_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string guard_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no partner and is copied as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        // Only the backslash is copied here, and `continue` skips the extra step below, so the
        // next round copies the following character.
        out += text[i];
        continue;
    }
    ++i;
  }
  return out;
}

std::string guard_seen_text(const SeenMap& seen) {
  std::string text;
  for (const auto& [key, sign] : seen) {
    if (!text.empty()) text += '\n';
    text += sign.kind;
    text += '\t';
    text += std::to_string(sign.at_ms);
    text += '\t';
    text += guard_escape(key);
  }
  return text;
}

SeenMap guard_seen_parse(std::string_view text) {
  SeenMap seen;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return that belongs to a key is stored escaped, so a raw one before the line feed
    // can be dropped without losing key text.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    parse_line(line, seen);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return seen;
}

}  // namespace corvessa::engine::exec
