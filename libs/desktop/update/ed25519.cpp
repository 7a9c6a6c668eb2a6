/*
 * Verifies Ed25519 signatures through OpenSSL's EVP interface. A failure to set up the key or the
 * context answers false, just as a wrong signature does.
 */
#include "desktop/update/ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace corvessa::desktop::update {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool ed25519_verify(std::span<const std::uint8_t, kEd25519KeySize> key, std::string_view message,
                    std::span<const std::uint8_t, kEd25519SignatureSize> signature) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!public_key || !context) return false;
  // Ed25519 does its own hashing, so the digest argument must stay null.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
    return false;
  }
  // Only 1 means a valid signature; errors may be negative, so a test for non-zero would accept
  // them.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace corvessa::desktop::update
