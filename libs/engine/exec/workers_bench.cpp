#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/config.h"
#include "engine/sync_count.h"
#include "engine/testing/engine_harness.h"
#include "protocol/content_hash.h"

// Uploads and downloads through whole cycles, against the in-memory archive
// on a real temporary folder: what is measured is the engine's own work,
// its file-system calls and the state database's synchronous commits.
namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr std::uint64_t kLargeSize = std::uint64_t{1} << 30;

EngineConfig with_workers(std::int64_t workers) {
  EngineConfig config;
  config.workers = static_cast<std::size_t>(workers);
  // What the service sets when the server names no limit of its own.
  config.direct_upload_limit = 1024 * 1024;
  return config;
}

std::string folder_name(int folder) { return fmt::format("cartella-{}", folder); }

std::string small_path(int file) {
  return fmt::format("{}/documento-{}.txt", folder_name(file / kFilesPerFolder),
                     file % kFilesPerFolder);
}

// About 2 KiB, different for every file.
std::string small_content(int file) {
  std::string out;
  while (out.size() < 2048) out += fmt::format("riga {} del documento {}\n", out.size(), file);
  return out;
}

// A harness whose folders exist, in step, on both sides.
std::unique_ptr<EngineHarness> with_folders(std::int64_t workers) {
  auto h = std::make_unique<EngineHarness>(with_workers(workers));
  h->sync();
  for (int folder = 0; folder < kFolders; ++folder) {
    h->mkdir(folder_name(folder));
    h->archive().make_folder(folder_name(folder));
  }
  h->run();
  return h;
}

std::int64_t db_syncs() { return sync_count::of_files_named("stato.db"); }

// Times the cycles until idle and checks that they brought both sides in
// step.
void time_cycles(benchmark::State& state, EngineHarness& h, double files) {
  const std::int64_t syncs = db_syncs();
  const auto start = Clock::now();
  const Cycle last = h.run();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetIterationTime(seconds);
  if (last.aborted || !h.in_step()) state.SkipWithError("the two sides are not in step");
  state.counters["files_per_s"] = files / seconds;
  state.counters["db_syncs_per_file"] = static_cast<double>(db_syncs() - syncs) / files;
}

void BM_UploadSmallFiles(benchmark::State& state) {
  for (auto _ : state) {
    auto h = with_folders(state.range(0));
    for (int file = 0; file < kFiles; ++file) h->write(small_path(file), small_content(file));
    time_cycles(state, *h, kFiles);
  }
}
BENCHMARK(BM_UploadSmallFiles)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_DownloadSmallFiles(benchmark::State& state) {
  for (auto _ : state) {
    auto h = with_folders(state.range(0));
    for (int file = 0; file < kFiles; ++file) {
      h->archive().put_file(small_path(file), small_content(file));
    }
    time_cycles(state, *h, kFiles);
  }
}
BENCHMARK(BM_DownloadSmallFiles)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Random-looking, so that nothing on the way can shortcut it.
std::string large_content() {
  std::string out(kLargeSize, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15;
  for (std::uint64_t i = 0; i < kLargeSize; i += sizeof x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t b = 0; b < sizeof x; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
  }
  return out;
}

const std::string& large() {
  static const std::string content = large_content();
  return content;
}

// The yardstick: reading the file, hashing it and writing one durable copy.
void BM_HashAndCopyLargeFileOnce(benchmark::State& state) {
  for (auto _ : state) {
    auto h = std::make_unique<EngineHarness>();
    h->write("grande.bin", large());
    const std::string from = h->at("grande.bin");
    const std::string to = h->at("copia.bin");
    const auto start = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) std::abort();
    protocol::ContentHasher hasher;
    std::vector<std::uint8_t> buffer(4 * 1024 * 1024);
    for (;;) {
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      if (got < 0) std::abort();
      if (got == 0) break;
      const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
      hasher.update(bytes);
      // In the pieces cp and the engine write: one large write can take the
      // page cache many times longer.
      constexpr std::size_t kPiece = 128 * 1024;
      for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        if (::write(out, bytes.data() + at, n) != static_cast<ssize_t>(n)) std::abort();
      }
    }
    if (::fsync(out) != 0) std::abort();
    ::close(out);
    ::close(in);
    benchmark::DoNotOptimize(std::move(hasher).finish());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_HashAndCopyLargeFileOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_UploadLargeFile(benchmark::State& state) {
  for (auto _ : state) {
    auto h = std::make_unique<EngineHarness>(with_workers(4));
    h->sync();
    h->write("grande.bin", large());
    time_cycles(state, *h, 1);
  }
}
BENCHMARK(BM_UploadLargeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DownloadLargeFile(benchmark::State& state) {
  for (auto _ : state) {
    auto h = std::make_unique<EngineHarness>(with_workers(4));
    h->sync();
    h->archive().put_file("grande.bin", large());
    time_cycles(state, *h, 1);
  }
}
BENCHMARK(BM_DownloadLargeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvessa::engine::exec
