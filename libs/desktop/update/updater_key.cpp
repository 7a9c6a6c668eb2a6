/*
 * Checks data, files and ready digests against one configured minisign public key. The three ways
 * in end in the same steps: the signature text must be present, must decode and carry this key's
 * id, and must then verify over the BLAKE2b-512 digest of the bytes. The first step that fails
 * decides the error. A digest that could not be made counts as an invalid signature.
 */
#include "desktop/update/updater_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/unicode.h"
#include "desktop/update/text_form.h"
#include "platform/unique_fd.h"

namespace corvessa::desktop::update {
namespace {

// Large enough that reading costs little beside the hash.
constexpr std::size_t kReadPiece = 1 << 20;

std::optional<Blake2b512Digest> digest_of_file(const std::filesystem::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::vector<char> piece(kReadPiece);
  Blake2b512 hash;
  for (;;) {
    const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
    // A signal may interrupt the read before any byte arrives; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // Zero means end of file. An empty file therefore still gives a digest, that of no bytes.
    if (n == 0) break;
    hash.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  return hash.finish();
}

}  // namespace

std::expected<UpdaterKey, UpdateVerifyError> UpdaterKey::from_config(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty() || trimmed == kKeyPlaceholder) {
    return std::unexpected(UpdateVerifyError::kKeyNotConfigured);
  }
  const auto file = decode_text(trimmed);
  // `line` points into `file`, which must outlive the reading of the key below. Each failed step
  // passes an empty optional on, so one check covers them all.
  const auto line = file ? data_line(*file) : std::nullopt;
  const auto key = line ? minisign::read_public_key(base::unicode::trim(*line)) : std::nullopt;
  if (!key) return std::unexpected(UpdateVerifyError::kInvalidKey);
  return UpdaterKey(*key);
}

std::expected<minisign::Signature, UpdateVerifyError> UpdaterKey::decode_own(
    std::string_view signature) const {
  const auto file = decode_text(signature);
  auto decoded = file ? minisign::read_signature(*file) : std::nullopt;
  if (!decoded) return std::unexpected(UpdateVerifyError::kInvalidSignature);
  // Compared before any cryptography, so that a well-formed signature by another key is reported
  // as kWrongKey and not as kInvalidSignature.
  if (decoded->key_id != key_.key_id) return std::unexpected(UpdateVerifyError::kWrongKey);
  return std::move(*decoded);
}

// No signature and a blank one are the same error. The result is a view, so the signature text
// must outlive it.
std::expected<std::string_view, UpdateVerifyError> UpdaterKey::present(
    std::optional<std::string_view> signature) {
  const std::string_view trimmed = signature ? base::unicode::trim(*signature) : "";
  if (trimmed.empty()) return std::unexpected(UpdateVerifyError::kMissingSignature);
  return trimmed;
}

std::expected<void, UpdateVerifyError> UpdaterKey::check(
    const minisign::Signature& signature, std::optional<Blake2b512Digest> digest) const {
  if (!digest || !minisign::verify_prehashed(key_, signature, *digest)) {
    return std::unexpected(UpdateVerifyError::kInvalidSignature);
  }
  return {};
}

std::expected<void, UpdateVerifyError> UpdaterKey::verify(
    std::string_view data, std::optional<std::string_view> signature) const {
  const auto text = present(signature);
  if (!text) return std::unexpected(text.error());
  const auto decoded = decode_own(*text);
  if (!decoded) return std::unexpected(decoded.error());
  Blake2b512 hash;
  hash.update(data);
  return check(*decoded, hash.finish());
}

std::expected<void, UpdateVerifyError> UpdaterKey::verify_file(const std::filesystem::path& file,
                                                               std::string_view signature) const {
  // The file is hashed first; a failed read leaves no digest, which check refuses after the
  // signature's own errors.
  return verify_digest(digest_of_file(file), signature);
}

std::expected<void, UpdateVerifyError> UpdaterKey::verify_digest(
    std::optional<Blake2b512Digest> digest, std::string_view signature) const {
  const auto text = present(signature);
  if (!text) return std::unexpected(text.error());
  const auto decoded = decode_own(*text);
  if (!decoded) return std::unexpected(decoded.error());
  return check(*decoded, digest);
}

}  // namespace corvessa::desktop::update
