#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corvessa::engine::exec {

// One sign the upload guard has seen: its kind letter and when.
struct SeenSign {
  char kind = 0;
  std::uint64_t at_ms = 0;
  friend bool operator==(const SeenSign&, const SeenSign&) = default;
};

// By key.
using SeenMap = std::map<std::string, SeenSign>;

// One "kind<TAB>at_ms<TAB>key" line per entry in key order, no final newline.
// Keys are escaped: a file name with a tab or a line break must not be able
// to plant entries of its own.
std::string guard_seen_text(const SeenMap& seen);

// Malformed lines are skipped; of repeated keys the last line wins.
SeenMap guard_seen_parse(std::string_view text);

// The stored form of a path in the guard's memory: backslash, tab, line feed
// and carriage return written as "\\", "\t", "\n" and "\r".
std::string guard_escape(std::string_view text);
// Unknown escapes are kept as they are.
std::string guard_unescape(std::string_view text);

}  // namespace corvessa::engine::exec
