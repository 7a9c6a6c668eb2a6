#pragma once

#include <string>
#include <string_view>

// The proof key of a browser sign-in (S256 code challenge).
namespace corvessa::service::signin::pkce {

// 32 secure random bytes, URL-safe base64 without padding: 43 characters.
std::string random_token();

// The URL-safe, unpadded base64 of the SHA-256 digest of `verifier`.
std::string code_challenge(std::string_view verifier);

}  // namespace corvessa::service::signin::pkce
