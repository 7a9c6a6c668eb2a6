#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/update/blake2b.h"
#include "desktop/update/ed25519.h"

// The minisign formats: a public key line, a signature file, and the check of
// a signature over a message's BLAKE2b-512 digest.
namespace corvessa::desktop::update::minisign {

inline constexpr std::size_t kKeyIdSize = 8;
using KeyId = std::array<std::uint8_t, kKeyIdSize>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kEd25519KeySize> key{};
};

enum class Algorithm {
  // The message itself was signed.
  kLegacy,
  // Its BLAKE2b-512 digest was signed.
  kPrehashed,
};

struct Signature {
  Algorithm algorithm = Algorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, kEd25519SignatureSize> signature{};
  // The text after "trusted comment: ".
  std::string trusted_comment;
  // Over `signature` followed by `trusted_comment`.
  std::array<std::uint8_t, kEd25519SignatureSize> global_signature{};
};

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The key line of a public-key file: base64 of the Ed25519 algorithm, the
// key id and the key.
std::optional<PublicKey> read_public_key(std::string_view line);

// A whole signature file: the untrusted comment, the signature line, the
// trusted comment and the global signature, one per line; later lines are
// ignored.
std::optional<Signature> read_signature(std::string_view file);

// Whether `signature` is `key`'s prehashed signature of the message whose
// digest is `digest`, trusted comment included. A legacy signature never is:
// releases are signed prehashed, and the legacy form cannot be checked
// without holding the whole package in memory.
bool verify_prehashed(const PublicKey& key, const Signature& signature,
                      const Blake2b512Digest& digest);

}  // namespace corvessa::desktop::update::minisign
