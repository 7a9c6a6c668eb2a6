/*
 * Wraps OpenSSL's digest context: the constructor starts the hash, `update` feeds it and `finish`
 * closes it. `failed_` links the three, since once it is set no more bytes are hashed and no
 * digest is returned.
 */
#include "desktop/update/blake2b.h"

#include <openssl/evp.h>

namespace corvessa::desktop::update {

void Blake2b512::Deleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Blake2b512::Blake2b512() : context_(EVP_MD_CTX_new()) {
  failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_blake2b512(), nullptr) != 1;
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) {
  if (failed_) return;
  failed_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1;
}

std::optional<Blake2b512Digest> Blake2b512::finish() {
  Blake2b512Digest digest{};
  unsigned int size = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 ||
      size != digest.size()) {
    failed_ = true;
    return std::nullopt;
  }
  // Marks the context as used up, so a second `finish` returns none.
  failed_ = true;
  return digest;
}

}  // namespace corvessa::desktop::update
