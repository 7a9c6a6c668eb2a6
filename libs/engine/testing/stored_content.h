#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace corvessa::engine::testing {

// A file's bytes as the archive double holds them. A large upload goes to an
// anonymous file: this machine fills a gigabyte of fresh memory far more
// slowly than the kernel fills a file's pages from small writes, and the
// double's page faults would otherwise bound the transfers measured against
// it.
class StoredContent {
 public:
  StoredContent() = default;
  explicit StoredContent(std::string bytes) : memory_(std::move(bytes)) {}

  // Empty, to grow by appends to about `expected` bytes.
  static StoredContent for_appends(std::uint64_t expected);

  std::uint64_t size() const;
  void append(std::span<const std::uint8_t> bytes);
  // Bytes [from, to), both clamped to the size.
  std::vector<std::uint8_t> read(std::uint64_t from, std::uint64_t to) const;
  std::string text() const;

 private:
  // Fills `out` from the file's byte `from` on, all of which it holds.
  void read_file(std::uint64_t from, std::span<std::uint8_t> out) const;

  std::string memory_;
  // Holds the bytes instead of `memory_` when open.
  platform::UniqueFd file_;
  std::uint64_t file_size_ = 0;
};

}  // namespace corvessa::engine::testing
