#include "protocol/content_hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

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

constexpr char kHex[] = "0123456789abcdef";

// The value of each lower-case hex digit; 0xFF for any other byte. A table,
// as the state maps decode one hash for every file they load.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}();

}  // namespace

ContentHash::ContentHash(std::string_view text) {
  if (text.size() == 2 * kDigestSize) {
    Digest digest;
    // Any byte that is no digit sets the high bit of `invalid`.
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < kDigestSize; ++i) {
      const std::uint8_t high = kHexValue[static_cast<unsigned char>(text[2 * i])];
      const std::uint8_t low = kHexValue[static_cast<unsigned char>(text[2 * i + 1])];
      invalid |= high | low;
      digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if ((invalid & 0x80) == 0) {
      bytes_ = digest;
      is_digest_ = true;
      return;
    }
  }
  if (!text.empty()) set_heap_text(new std::string(text));
}

ContentHash::ContentHash(const Digest& digest) : bytes_(digest), is_digest_(true) {}

ContentHash::ContentHash(const ContentHash& other)
    : bytes_(other.bytes_), is_digest_(other.is_digest_) {
  if (const std::string* text = other.heap_text()) set_heap_text(new std::string(*text));
}

ContentHash::ContentHash(ContentHash&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})), is_digest_(std::exchange(other.is_digest_, false)) {}

ContentHash& ContentHash::operator=(const ContentHash& other) {
  if (this != &other) *this = ContentHash(other);
  return *this;
}

ContentHash& ContentHash::operator=(ContentHash&& other) noexcept {
  if (this != &other) {
    delete heap_text();
    bytes_ = std::exchange(other.bytes_, {});
    is_digest_ = std::exchange(other.is_digest_, false);
  }
  return *this;
}

ContentHash::~ContentHash() { delete heap_text(); }

const std::string* ContentHash::heap_text() const {
  if (is_digest_) return nullptr;
  const std::string* text = nullptr;
  std::memcpy(&text, bytes_.data(), sizeof text);
  return text;
}

void ContentHash::set_heap_text(const std::string* text) {
  std::memcpy(bytes_.data(), &text, sizeof text);
  is_digest_ = false;
}

std::string ContentHash::text() const {
  if (!is_digest_) {
    const std::string* text = heap_text();
    return text != nullptr ? *text : std::string();
  }
  std::string text(2 * kDigestSize, '\0');
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    text[2 * i] = kHex[bytes_[i] >> 4];
    text[2 * i + 1] = kHex[bytes_[i] & 0xF];
  }
  return text;
}

bool operator==(const ContentHash& a, const ContentHash& b) {
  // A text of the digest form is always held as one, so the forms differ.
  if (a.is_digest_ || b.is_digest_) return a.is_digest_ == b.is_digest_ && a.bytes_ == b.bytes_;
  return a.text() == b.text();
}

std::strong_ordering operator<=>(const ContentHash& a, const ContentHash& b) {
  // Hex digits order as the nibbles they stand for.
  if (a.is_digest_ && b.is_digest_) return a.bytes_ <=> b.bytes_;
  return a.text() <=> b.text();
}

ContentHash ContentHash::of(std::span<const std::uint8_t> bytes) {
  ContentHasher h;
  h.update(bytes);
  return std::move(h).finish();
}

ContentHasher ContentHash::hasher() { return ContentHasher(); }

std::expected<ContentHash, base::json::Error> ContentHash::from_json(const base::json::Value& v) {
  auto text = base::json::read<std::string>(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return ContentHash(*text);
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
  ContentHash::Digest bytes;
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  return ContentHash(bytes);
}

}  // namespace corvessa::protocol
