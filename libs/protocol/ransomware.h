#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {

namespace json = base::json;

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

  // Every key may be left out. Written in the compact form kept in the cache
  // file, "updated_at" and "families" only when present.
  static constexpr std::string_view kName = "RansomwareList";
  static constexpr auto kFields = json::fields(
      json::with_default(&RansomwareList::version, "version"),
      json::with_default(&RansomwareList::updated_at, "updated_at").omit_when(std::nullopt),
      json::with_default(&RansomwareList::families, "families").omit_when(std::nullopt),
      json::with_default(&RansomwareList::extensions, "extensions"),
      json::with_default(&RansomwareList::ransom_notes, "ransom_notes"));

  friend bool operator==(const RansomwareList&, const RansomwareList&) = default;
};

}  // namespace corvessa::protocol
