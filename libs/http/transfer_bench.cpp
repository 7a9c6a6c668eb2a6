// A 1 GiB file sent to and fetched from a loopback server in chunks by the
// client, and in the same run by curl in one PUT and one GET; the ratios of
// the client's throughput to curl's are the figures that matter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/http_sync.h"
#include "http/testing/bulk_content.h"
#include "http/testing/signed_in_client.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::http {
namespace {

using SteadyClock = std::chrono::steady_clock;
using testing::kBulkBlock;

constexpr std::uint64_t kMiB = 1024 * 1024;
// A whole multiple of kChunk, 64 chunks in all, so the loops below need no shorter last chunk.
constexpr std::uint64_t kSize = 1024 * kMiB;
constexpr std::uint64_t kChunk = 16 * kMiB;
const std::string kApi(testing::SignedInClient::kApiPath);

// Reads the request body to its end and counts the bytes without storing them. Returning true
// tells httplib to go on.
std::uint64_t drain(const httplib::ContentReader& reader) {
  std::uint64_t received = 0;
  reader([&](const char*, std::size_t length) {
    received += length;
    return true;
  });
  return received;
}

// The PATCH handler keeps no offset between requests: it adds the bytes received to the offset the
// client states, so repeated runs can start again from zero.
void serve(testing::LoopbackServer& server) {
  server.on_stream(
      "PATCH", kApi + "/uploads/b1",
      [](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
        const std::uint64_t offset = std::stoull(q.get_header_value("Upload-Offset"));
        r.status = 204;
        r.set_header("Upload-Offset", std::to_string(offset + drain(reader)));
      });
  server.on("GET", kApi + "/nodes/f1/content", [](const httplib::Request& q, httplib::Response& r) {
    const std::string range = q.get_header_value("Range");
    // Skips the six characters of "bytes="; std::stoull stops at the dash, so
    // "bytes=16777216-33554431" gives from 16777216.
    const std::uint64_t from = std::stoull(range.substr(6));
    // A Range names its last byte inclusively. Adding one gives the exclusive end, 33554432 in
    // that example, so to - from is the body's length.
    const std::uint64_t to = std::stoull(range.substr(range.find('-') + 1)) + 1;
    r.status = 206;
    r.set_header("Content-Range", "bytes " + range.substr(6) + "/" + std::to_string(kSize));
    r.set_content_provider(to - from, "application/octet-stream",
                           [from, to](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // The offset passed in counts from the start of the body, not of the
                             // file, hence from + offset. A call offers at most kBulkBlock bytes
                             // and stops at the end of the range.
                             return testing::write_bulk(
                                 from + offset,
                                 std::min<std::uint64_t>(from + offset + kBulkBlock, to), sink);
                           });
  });
  testing::serve_bulk(server, "/grezzo", kSize);
}

// The best of a few runs: the machine is shared, and the yardsticks must not
// be judged on one unlucky run each.
double best_seconds(const std::function<double()>& run) {
  constexpr int kRuns = 3;
  double best = run();
  for (int i = 1; i < kRuns; ++i) best = std::min(best, run());
  return best;
}

// Uses the steady clock, which changes to the system time do not move. The function passed in runs
// several times, so it must be repeatable.
double seconds_of(const std::function<void()>& run) {
  return best_seconds([&] {
    const auto start = SteadyClock::now();
    run();
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
  });
}

void BM_ChunkedTransfersAgainstCurl(benchmark::State& state) {
  platform::testing::TempDir dir;
  const std::string path = dir.at("grande.bin");
  testing::write_bulk_file(path, kSize);
  ClientOptions options = testing::loopback_options();
  options.timeout = std::chrono::minutes(5);
  options.proxy = ProxyMode::no_proxy();
  testing::SignedInClient archive(options);
  serve(archive.server);
  HttpSync& client = *archive.client;
  std::vector<std::uint8_t> buffer(kChunk);

  for (auto _ : state) {
    const double up = seconds_of([&] {
      const int in = ::open(path.c_str(), O_RDONLY);
      for (std::uint64_t offset = 0; offset < kSize; offset += kChunk) {
        if (::pread(in, buffer.data(), kChunk, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(kChunk)) {
          std::abort();
        }
        // The server answers with the offset plus the bytes it counted, so a short chunk shows
        // here. An error result compares unequal as well and also ends the benchmark.
        if (client.upload_chunk(protocol::UploadId("b1"), offset, buffer) != offset + kChunk) {
          std::abort();
        }
      }
      ::close(in);
    });
    const double down = seconds_of([&] {
      for (std::uint64_t offset = 0; offset < kSize; offset += kChunk) {
        auto chunk = client.download({.node = protocol::NodeId("f1"),
                                      .if_match = protocol::Revision("r1"),
                                      .start = offset,
                                      .end = offset + kChunk});
        if (!chunk || chunk->data.size() != kChunk) std::abort();
        benchmark::DoNotOptimize(chunk->data.data());
      }
    });
    const std::string raw = archive.server.url("/grezzo");
    // curl_seconds returns a duration itself, so best_seconds takes it directly, without the
    // stopwatch of seconds_of.
    const double curl_up =
        best_seconds([&] { return testing::curl_seconds("-o /dev/null -T " + path + " " + raw); });
    const double curl_down =
        best_seconds([&] { return testing::curl_seconds("-o /dev/null " + raw); });
    const double mib = static_cast<double>(kSize / kMiB);
    state.counters["upload_MiB_s"] = mib / up;
    state.counters["curl_put_MiB_s"] = mib / curl_up;
    // Both sides move the same number of bytes, so the inverse ratio of the times is the ratio of
    // the throughputs: 2 s for curl and 2.5 s for the client give 0.8.
    state.counters["upload_vs_curl"] = curl_up / up;
    state.counters["download_MiB_s"] = mib / down;
    state.counters["curl_get_MiB_s"] = mib / curl_down;
    state.counters["download_vs_curl"] = curl_down / down;
  }
}
// One iteration is enough, as the body already repeats each of its four measurements three times.
BENCHMARK(BM_ChunkedTransfersAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvessa::http
