#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "protocol/content_hash.h"

namespace corvessa::protocol {
namespace {

constexpr std::size_t kSize = std::size_t{256} << 20;
// The piece size in which the local scan reads files.
constexpr std::size_t kChunk = std::size_t{1} << 20;

const std::vector<std::uint8_t>& content() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(kSize);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& b : out) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<std::uint8_t>(x);
    }
    return out;
  }();
  return bytes;
}

// The content written once to a file in a fresh temporary folder, removed at exit.
class ContentFile {
 public:
  ContentFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hash-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    path_ = dir_ + "/content";
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<std::uint8_t>& bytes = content();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    written_ = close(fd) == 0 && done == bytes.size();
  }
  ~ContentFile() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  bool ok() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
  bool written_ = false;
};

void BM_HashBuffer(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = content();
  for (auto _ : state) benchmark::DoNotOptimize(ContentHash::of(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HashBuffer)->Unit(benchmark::kMillisecond);

void BM_HashFileInChunks(benchmark::State& state) {
  static const ContentFile file;
  if (!file.ok()) {
    state.SkipWithError("cannot write the content file");
    return;
  }
  std::vector<std::uint8_t> chunk(kChunk);
  for (auto _ : state) {
    const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the content file");
      return;
    }
    ContentHasher hasher;
    ssize_t n;
    while ((n = read(fd, chunk.data(), chunk.size())) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      hasher.update({chunk.data(), static_cast<std::size_t>(n)});
    }
    close(fd);
    if (n < 0) {
      state.SkipWithError("cannot read the content file");
      return;
    }
    benchmark::DoNotOptimize(std::move(hasher).finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HashFileInChunks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::protocol
