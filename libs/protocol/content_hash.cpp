#include "protocol/content_hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/quoted.h"
#include "base/utf8.h"

namespace corvessa::protocol {
namespace {

// SHA-256 fails only when the crypto library cannot allocate or has no
// SHA-256 at all; no hash can be given then, and a wrong one would be worse.
[[noreturn]] void digest_failed() {
  std::fputs("SHA-256 non disponibile\n", stderr);
  std::abort();
}

}  // namespace

ContentHash ContentHash::of(std::span<const std::uint8_t> bytes) {
  ContentHasher h;
  h.update(bytes);
  return std::move(h).finish();
}

ContentHasher ContentHash::hasher() { return ContentHasher(); }

std::expected<ContentHash, base::json::Error> ContentHash::from_json(const base::json::Value& v) {
  auto text = base::json::read<std::string>(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return ContentHash(std::move(*text));
}

std::string debug_text(const ContentHash& hash) {
  // A hash from the server may hold anything, and this text goes to logs.
  return "sha256:" + base::quoted(base::utf8::prefix_scalars(hash.text(), 12));
}

void ContentHasher::FreeContext::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

ContentHasher::ContentHasher() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    digest_failed();
  }
}

void ContentHasher::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) digest_failed();
}

ContentHash ContentHasher::finish() && {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != 32) {
    digest_failed();
  }
  context_.reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(2 * length, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return ContentHash(std::move(text));
}

}  // namespace corvessa::protocol
