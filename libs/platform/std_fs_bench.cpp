/*
 * Times the reading of ten thousand files through `StdFs::read_at` and through bare system calls,
 * so the results for one file size can be set side by side. Both benchmarks run with empty and
 * with 4096-byte files, sharing one set per size. Files and path lists are made before the timed
 * loop.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

// Reading many small files, as hashing a fresh tree does, against a plain
// open, read and close of the same files.
namespace corvessa::platform {
namespace {

constexpr int kFiles = 10'000;
// The read size of the hashing.
constexpr std::size_t kChunk = 1 << 20;

std::string name(int i) { return fmt::format("f{}", i); }

// Made on first use and removed at exit: kFiles files of `size` bytes.
const testing::TempDir& files(std::size_t size) {
  // One slot for empty files and one for any other size, which suits the two registered sizes, 0
  // and 4096. A third size needs a slot of its own, or it would share the files of the other
  // non-empty one.
  static std::vector<std::unique_ptr<testing::TempDir>> dirs(2);
  std::unique_ptr<testing::TempDir>& dir = dirs[size == 0 ? 0 : 1];
  if (!dir) {
    dir = std::make_unique<testing::TempDir>();
    const std::string content(size, 'x');
    for (int i = 0; i < kFiles; ++i) {
      const int fd = ::open(dir->at(name(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, content.data(), content.size()) < 0) std::abort();
      ::close(fd);
    }
  }
  return *dir;
}

void BM_ReadAt(benchmark::State& state) {
  const testing::TempDir& dir = files(static_cast<std::size_t>(state.range(0)));
  const StdFs fs = *StdFs::open(dir.path());
  std::vector<RelPath> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back(RelPath({name(i)}));
  for (auto _ : state) {
    for (const RelPath& path : paths) {
      auto bytes = fs.read_at(path, 0, kChunk);
      if (!bytes) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(bytes);
    }
  }
  // Counts files, not bytes, so the reported rate is files per second.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadAt)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  const testing::TempDir& dir = files(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back(dir.at(name(i)));
  std::array<char, 64 * 1024> buffer;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) state.SkipWithError("open failed");
      // The end shows as a read of 0 bytes: an empty file costs one read, a 4096-byte file two.
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::platform
