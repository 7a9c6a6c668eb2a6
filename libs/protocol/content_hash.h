#pragma once

#include <openssl/types.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "base/json/json.h"

namespace corvessa::protocol {

class ContentHasher;

// The SHA-256 digest of a file's content as 64 lower-case hex digits. A hash
// read from the server is kept as the server wrote it, so only a computed
// hash is sure to have that form; hashes compare by their text, byte by byte.
class ContentHash {
 public:
  ContentHash() = default;
  explicit ContentHash(std::string text) : text_(std::move(text)) {}

  static ContentHash of(std::span<const std::uint8_t> bytes);
  static ContentHasher hasher();

  const std::string& text() const { return text_; }

  static std::expected<ContentHash, base::json::Error> from_json(const base::json::Value& v);
  base::json::Value to_json() const { return base::json::Value(text_); }

  friend bool operator==(const ContentHash&, const ContentHash&) = default;
  friend auto operator<=>(const ContentHash&, const ContentHash&) = default;

 private:
  std::string text_;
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
