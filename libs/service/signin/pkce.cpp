/*
 * Makes the random verifier of a browser sign-in and the challenge derived from it.
 */
#include "service/signin/pkce.h"

#include <openssl/sha.h>

#include <array>

#include "base/base64.h"
#include "base/random.h"

namespace corvessa::service::signin::pkce {

std::string random_token() { return base::base64url_encode(base::random_bytes(32)); }

std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  // The 32 raw digest bytes are encoded, not their hexadecimal text, which would give a different
  // and longer challenge.
  return base::base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace corvessa::service::signin::pkce
