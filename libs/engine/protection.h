#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Name tests for ransomware at work, and the burst counter of the mass-change
// gate. Pure functions.
namespace corvessa::engine::protection {

// Whether the name carries an extension that encryption malware uses, or one
// shaped like the random suffixes some of it appends.
bool suspicious_extension(std::string_view name);

// Whether a new file (no old name) or a file renamed from `old_name` now
// carries a suspicious extension it did not carry before.
bool suspicious_change(std::optional<std::string_view> old_name, std::string_view new_name);

// How many of the times belong to the latest burst: walking back from `now`,
// newest first, until two neighbours lie more than `gap` apart. The unit is
// the caller's.
std::size_t group_count(std::vector<std::uint64_t> times, std::uint64_t now, std::uint64_t gap);

}  // namespace corvessa::engine::protection
