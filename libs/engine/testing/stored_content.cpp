/*
 * Holds a growing run of bytes either in a string or in an anonymous memory file, chosen once by
 * for_appends from the expected size. From then on the public methods go by whether file_ is open.
 * In the file form file_size_ is both the length and the next write position, so reads and writes
 * pass explicit offsets and do not depend on the descriptor's own position.
 */
#include "engine/testing/stored_content.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace corvessa::engine::testing {

namespace {

// Below this an upload stays in memory: a small file costs no descriptor.
constexpr std::uint64_t kInFileFrom = 64 * 1024 * 1024;
// Larger writes make the kernel look for large pages, which it hands out
// slowly here.
constexpr std::size_t kWritePiece = 128 * 1024;

}  // namespace

StoredContent StoredContent::for_appends(std::uint64_t expected) {
  StoredContent out;
  if (expected >= kInFileFrom)
    out.file_ = platform::UniqueFd(::memfd_create("contenuto", MFD_CLOEXEC));
  return out;
}

std::uint64_t StoredContent::size() const { return file_.valid() ? file_size_ : memory_.size(); }

void StoredContent::append(std::span<const std::uint8_t> bytes) {
  if (!file_.valid()) {
    memory_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  while (!bytes.empty()) {
    // With full writes, 300,000 bytes go out as 131,072, 131,072 and 37,856; after a short write
    // the loop resumes at the first byte not taken.
    const std::size_t piece = std::min(bytes.size(), kWritePiece);
    const ssize_t n = ::pwrite(file_.get(), bytes.data(), piece, static_cast<off_t>(file_size_));
    if (n < 0 && errno == EINTR) continue;
    // A test double with nowhere to put what it was sent cannot go on.
    if (n <= 0) std::abort();
    file_size_ += static_cast<std::uint64_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void StoredContent::read_file(std::uint64_t from, std::span<std::uint8_t> out) const {
  for (std::size_t have = 0; have < out.size();) {
    const ssize_t n =
        ::pread(file_.get(), out.data() + have, out.size() - have, static_cast<off_t>(from + have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    have += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> StoredContent::read(std::uint64_t from, std::uint64_t to) const {
  const std::uint64_t size = this->size();
  // The start is clamped first because it is the lower bound for the end, and std::clamp needs its
  // bounds in order. With 10 bytes held, [12, 20) becomes [10, 10) and gives an empty result.
  from = std::min(from, size);
  to = std::clamp(to, from, size);
  if (!file_.valid()) {
    const auto begin = memory_.begin() + static_cast<std::ptrdiff_t>(from);
    return {begin, begin + static_cast<std::ptrdiff_t>(to - from)};
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(to - from));
  read_file(from, out);
  return out;
}

std::string StoredContent::text() const {
  if (!file_.valid()) return memory_;
  std::string out(static_cast<std::size_t>(file_size_), '\0');
  read_file(0, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  return out;
}

}  // namespace corvessa::engine::testing
