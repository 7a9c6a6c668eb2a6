#include "desktop/update/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/base64.h"

namespace corvessa::desktop::update::minisign {
namespace {

constexpr std::array<char, 2> kEd25519 = {'E', 'd'};
constexpr std::array<char, 2> kEd25519Prehashed = {'E', 'D'};
constexpr std::size_t kKeyLineSize = 2 + kKeyIdSize + kEd25519KeySize;
constexpr std::size_t kSignatureLineSize = 2 + kKeyIdSize + kEd25519SignatureSize;

// The lines of `text` split at line feeds, each without a carriage return
// before its line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::optional<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = base::base64_decode(line);
  // One object returned on every path: g++ 12 reports a false overread in
  // the move that a second return path makes at -O2.
  if (bytes && bytes->size() != size) bytes.reset();
  return bytes;
}

template <std::size_t N>
void copy_out(std::string_view bytes, std::array<std::uint8_t, N>& out) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::optional<PublicKey> read_public_key(std::string_view line) {
  const auto bytes = decode_exact(line, kKeyLineSize);
  if (!bytes || !std::equal(kEd25519.begin(), kEd25519.end(), bytes->begin())) {
    return std::nullopt;
  }
  PublicKey key;
  const std::string_view rest = std::string_view(*bytes).substr(2);
  copy_out(rest.substr(0, kKeyIdSize), key.key_id);
  copy_out(rest.substr(kKeyIdSize), key.key);
  return key;
}

std::optional<Signature> read_signature(std::string_view file) {
  const std::vector<std::string_view> lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto line = decode_exact(lines[1], kSignatureLineSize);
  const auto global = decode_exact(lines[3], kEd25519SignatureSize);
  if (!line || !global) return std::nullopt;

  Signature signature;
  const std::string_view algorithm = std::string_view(*line).substr(0, 2);
  if (std::equal(kEd25519Prehashed.begin(), kEd25519Prehashed.end(), algorithm.begin())) {
    signature.algorithm = Algorithm::kPrehashed;
  } else if (std::equal(kEd25519.begin(), kEd25519.end(), algorithm.begin())) {
    signature.algorithm = Algorithm::kLegacy;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(*line).substr(2);
  copy_out(rest.substr(0, kKeyIdSize), signature.key_id);
  copy_out(rest.substr(kKeyIdSize), signature.signature);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_out(*global, signature.global_signature);
  return signature;
}

bool verify_prehashed(const PublicKey& key, const Signature& signature,
                      const Blake2b512Digest& digest) {
  if (signature.algorithm != Algorithm::kPrehashed || signature.key_id != key.key_id) {
    return false;
  }
  const std::string_view digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (!ed25519_verify(key.key, digest_bytes, signature.signature)) return false;

  std::string covered(reinterpret_cast<const char*>(signature.signature.data()),
                      signature.signature.size());
  covered += signature.trusted_comment;
  return ed25519_verify(key.key, covered, signature.global_signature);
}

}  // namespace corvessa::desktop::update::minisign
