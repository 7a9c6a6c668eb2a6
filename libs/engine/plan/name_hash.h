#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rules.h"

// 64-bit hashes of name keys, for indexes that compare the keys themselves
// only when the hashes agree.
namespace corvessa::engine::plan {

// The hash of the key's bytes, eight at a time.
std::uint64_t key_hash(std::string_view key);

// key_hash of the name's server collation key, built only for a name that
// is not plain ASCII.
std::uint64_t server_key_hash(std::string_view name, bool fold);

// key_hash of the name's local key, built only for a name that is not plain
// ASCII or whose key the rules do not promise.
std::uint64_t local_key_hash(const platform::PlatformRules& rules, std::string_view name);

// server_key_hash and local_key_hash of one name.
struct KeyHashes {
  std::uint64_t server;
  std::uint64_t local;
};
KeyHashes key_hashes(const platform::PlatformRules& rules, std::string_view name, bool fold);

// A hash of the first `n` components joined by "/", without joining them:
// equal texts give equal hashes however they are split.
std::uint64_t joined_hash(const std::vector<std::string>& components, std::size_t n);

}  // namespace corvessa::engine::plan
