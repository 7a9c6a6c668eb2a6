#pragma once

#include <openssl/types.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.h"

namespace corvessa::protocol {

class ContentHasher;

// The SHA-256 digest of a file's content as 64 lower-case hex digits. A hash
// read from the server is kept as the server wrote it, so only a computed
// hash is sure to have that form; hashes compare by their text, byte by byte.
//
// A text of that form is held as its 32 digest bytes, any other text on the
// heap: the state maps hold one hash per file, and the text would take over
// three times the room. `text()` therefore gives a fresh string.
class ContentHash {
 public:
  ContentHash() = default;
  explicit ContentHash(std::string_view text);
  ContentHash(const ContentHash& other);
  ContentHash(ContentHash&& other) noexcept;
  ContentHash& operator=(const ContentHash& other);
  ContentHash& operator=(ContentHash&& other) noexcept;
  ~ContentHash();

  static ContentHash of(std::span<const std::uint8_t> bytes);
  static ContentHasher hasher();

  std::string text() const;

  static std::expected<ContentHash, base::json::Error> from_json(const base::json::Value& v);
  base::json::Value to_json() const { return base::json::Value(text()); }

  friend bool operator==(const ContentHash& a, const ContentHash& b);
  friend std::strong_ordering operator<=>(const ContentHash& a, const ContentHash& b);

 private:
  friend class ContentHasher;
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  explicit ContentHash(const Digest& digest);
  // The text when it is not a digest's; null for the empty text.
  const std::string* heap_text() const;
  void set_heap_text(const std::string* text);

  // A digest, or the bytes of the `heap_text()` pointer. Byte-aligned, so that an
  // optional hash in a row takes 34 bytes.
  Digest bytes_{};
  bool is_digest_ = false;
};

// "sha256:" and the first twelve characters of the text, quoted.
std::string debug_text(const ContentHash& hash);

// SHA-256 over content fed in pieces; keeps no copy of what it is fed.
class ContentHasher {
 public:
  ContentHasher();

  void update(std::span<const std::uint8_t> bytes);
  ContentHash finish() &&;

 private:
  struct FreeContext {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, FreeContext> context_;
};

}  // namespace corvessa::protocol
