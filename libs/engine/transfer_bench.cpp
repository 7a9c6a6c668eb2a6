/*
 * Measures how long a whole 256 MiB upload and download take when the network costs nothing. One
 * fixture, built on first use and shared by both benchmarks, holds the content, its hash, the
 * source file on disk and the server. Each benchmark calls the network stage directly, without a
 * journal or a worker, treats a result other than `Done` as an error, and ends in the same
 * throughput report.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "engine/transfer.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/scripted_sync_api.h"

// The transfer steps against a server in memory: what is measured is the
// local side (reading, writing, hashing, flushing) and the steps' own
// buffering. Set CORVESSA_TEST_TMP to a tmpfs folder to leave the disk out.
namespace corvessa::engine::transfer {
namespace {

using platform::RelPath;
using platform::StdFs;
using protocol::UploadId;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSize = 256 * kMiB;
constexpr std::uint64_t kTransferSize = 4 * kMiB;

std::vector<std::uint8_t> make_content() {
  std::vector<std::uint8_t> out(kSize);
  // The xorshift state must start non-zero: from zero each step would give zero again.
  std::uint64_t x = 0x9e3779b97f4a7c15;
  // `kSize` is a multiple of 8, so the inner loop's eight writes end exactly at the vector's end.
  for (std::uint64_t i = 0; i < kSize; i += sizeof x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t b = 0; b < sizeof x; ++b) out[i + b] = static_cast<std::uint8_t>(x >> (8 * b));
  }
  return out;
}

// Takes every chunk without keeping it and serves ranges of one content. A
// download answer copies only the bytes asked for, as a real answer body
// would hold them.
class MemoryServer final : public protocol::testing::ScriptedSyncApi {
 public:
  explicit MemoryServer(const std::vector<std::uint8_t>& content) : content_(content) {}

  Result<protocol::UploadSession> upload_create(const protocol::UploadCreateRequest&,
                                                std::string_view) override {
    return protocol::UploadSession{.upload_id = UploadId("u1")};
  }
  Result<std::uint64_t> upload_chunk(const UploadId&, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes) override {
    // Claims the whole chunk, so the offset always advances; 256 MiB in 4 MiB chunks takes 64
    // calls.
    return offset + bytes.size();
  }
  Result<protocol::Entry> commit_upload(const protocol::CommitRequest&, std::string_view) override {
    return protocol::Entry{.id = protocol::NodeId("f1"), .size = kSize};
  }
  Result<protocol::DownloadChunk> download(const protocol::DownloadRequest& request) override {
    const auto begin = content_.begin() + static_cast<std::ptrdiff_t>(request.start);
    const auto end = content_.begin() + static_cast<std::ptrdiff_t>(request.end);
    return protocol::DownloadChunk{.data = {begin, end}, .total = content_.size()};
  }

 private:
  // Not a copy: the vector must outlive the server.
  const std::vector<std::uint8_t>& content_;
};

// Members initialize in declaration order, so `content` must stay ahead of `hash` and `server`,
// and `dir` ahead of `fs`.
struct Fixture {
  platform::testing::TempDir dir;
  std::vector<std::uint8_t> content = make_content();
  protocol::ContentHash hash = protocol::ContentHash::of(content);
  StdFs fs = *StdFs::open(dir.path());
  MemoryServer server{content};

  Fixture() {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // metadata is read.
    std::ofstream(dir.at("source.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    dir.mkdir(".~sync-staging");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  // The rate counter divides by the elapsed time: 10 iterations in 2 s give 2560 / 2 = 1280 MiB/s.
  state.counters["MiB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kSize) / static_cast<double>(kMiB),
      benchmark::Counter::kIsRate);
}

void BM_UploadSession(benchmark::State& state) {
  Fixture& f = fixture();
  const RelPath source = RelPath::parse("source.bin");
  const platform::FsMeta meta = **f.fs.metadata(source);
  const Progress ignore = [](const UpState&) -> std::expected<void, db::DbError> { return {}; };
  for (auto _ : state) {
    // Built anew each time because the upload changes `state` in place; a job left committing
    // would only repeat its commit.
    UploadJob job{
        .target = {protocol::CommitTarget::NewFile{protocol::NodeId("p1"), "source.bin"}},
        .key = "k",
        .local_path = "source.bin",
        .sha256 = f.hash,
        .size = kSize,
        .stat = {.file_id = meta.file_id, .size = meta.size, .mtime_ns = meta.mtime_ns},
    };
    UpNet net = upload_network(f.server, f.fs, kTransferSize, job, ignore);
    if (net.get_if<UpNet::Done>() == nullptr) state.SkipWithError("upload failed");
    benchmark::DoNotOptimize(net);
  }
  report(state);
}
// Wall-clock time also counts waits for the disk, which the CPU time of this thread would leave
// out.
BENCHMARK(BM_UploadSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes, hashes and flushes the whole staging file.
void BM_Download(benchmark::State& state) {
  Fixture& f = fixture();
  const DownloadJob job{
      .node = protocol::NodeId("n1"),
      .remote = {.node_id = protocol::NodeId("n1"), .size = kSize},
      .sha256 = f.hash.text(),
      .staging = RelPath::parse(".~sync-staging/n1"),
  };
  const std::string staging = f.dir.at(".~sync-staging/n1");
  for (auto _ : state) {
    // A complete staging file would be hashed without being downloaded, so it is removed before
    // each run, outside the measured time.
    state.PauseTiming();
    ::unlink(staging.c_str());
    state.ResumeTiming();
    DlNet net = download_network(f.server, f.fs, kTransferSize, job);
    if (net.get_if<DlNet::Done>() == nullptr) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(net);
  }
  ::unlink(staging.c_str());
  report(state);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::engine::transfer
