#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvessa::desktop::update {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Whether `signature` is a valid Ed25519 signature of `message` by `key`.
bool ed25519_verify(std::span<const std::uint8_t, kEd25519KeySize> key, std::string_view message,
                    std::span<const std::uint8_t, kEd25519SignatureSize> signature);

}  // namespace corvessa::desktop::update
