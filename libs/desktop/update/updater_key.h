#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/update/minisign.h"
#include "desktop/update/verify_error.h"

namespace corvessa::desktop::update {

// Marks a build made without a signing key.
inline constexpr std::string_view kKeyPlaceholder = "DA_IMPOSTARE_CHIAVE_PUBBLICA_UPDATER";

// The public key that every release is signed with.
class UpdaterKey {
 public:
  // From base64 of a whole minisign public-key file.
  static std::expected<UpdaterKey, UpdateVerifyError> from_config(std::string_view text);

  // Checks the signature text (base64 of a whole signature file) over
  // exactly `data`.
  std::expected<void, UpdateVerifyError> verify(std::string_view data,
                                                std::optional<std::string_view> signature) const;
  // The same over the bytes of a file, read in pieces.
  std::expected<void, UpdateVerifyError> verify_file(const std::filesystem::path& file,
                                                     std::string_view signature) const;
  // The same over bytes already hashed, as a download streamed them.
  std::expected<void, UpdateVerifyError> verify_digest(std::optional<Blake2b512Digest> digest,
                                                       std::string_view signature) const;

  // The signature file of `signature`, when it is well formed and made with
  // this key; no cryptographic check.
  std::expected<minisign::Signature, UpdateVerifyError> decode_own(
      std::string_view signature) const;

  const minisign::KeyId& key_id() const { return key_.key_id; }

 private:
  explicit UpdaterKey(minisign::PublicKey key) : key_(key) {}

  // The trimmed text of a present, non-blank signature.
  static std::expected<std::string_view, UpdateVerifyError> present(
      std::optional<std::string_view> signature);
  std::expected<void, UpdateVerifyError> check(const minisign::Signature& signature,
                                               std::optional<Blake2b512Digest> digest) const;

  minisign::PublicKey key_;
};

}  // namespace corvessa::desktop::update
