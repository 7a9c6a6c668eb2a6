#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {

// The server's list of names that ransomware leaves behind: extensions of
// encrypted files and whole names of ransom notes.
struct RansomwareList {
  std::optional<std::string> version;
  std::optional<std::string> updated_at;
  std::optional<std::uint64_t> families;
  std::vector<std::string> extensions;
  std::vector<std::string> ransom_notes;

  // True when the file name ends with an extension entry (one that starts
  // with '.' and is longer than it) or equals a ransom-note entry, both
  // compared after full Unicode lower-casing.
  bool matches(std::string_view name) const;

  static std::expected<RansomwareList, base::json::Error> from_json(const base::json::Value& v);
  // The compact form kept in the cache file.
  base::json::Value to_json() const;

  friend bool operator==(const RansomwareList&, const RansomwareList&) = default;
};

}  // namespace corvessa::protocol
