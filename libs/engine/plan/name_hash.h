#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 64-bit hashes of name keys, for indexes that compare the keys themselves
// only when the hashes agree.
namespace corvessa::engine::plan {

// The hash of the key's bytes, eight at a time.
std::uint64_t key_hash(std::string_view key);

// key_hash of the name's server collation key, built only for a name that
// is not plain ASCII.
std::uint64_t server_key_hash(std::string_view name, bool fold);

// A hash of the first `n` components joined by "/", without joining them:
// equal texts give equal hashes however they are split.
std::uint64_t joined_hash(const std::vector<std::string>& components, std::size_t n);

}  // namespace corvessa::engine::plan
