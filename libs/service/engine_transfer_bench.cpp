// A real engine with the HTTP client sends a 1 GiB file to the loopback
// archive, and a second engine fetches it into an empty folder. In the same
// run curl does one PUT and one GET of the same file to the same server, and
// the file is hashed once: each engine transfer is measured against curl's
// time plus that one hash pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/scan.h"
#include "engine/testing/memory_archive.h"
#include "http/testing/archive_front.h"
#include "http/testing/bulk_content.h"
#include "http/testing/signed_in_client.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "service/testing/loopback_engine.h"

namespace corvessa::service {
namespace {

using testing::open_engine;
using testing::run_until_idle;
using testing::seconds_of;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSize = 1024 * kMiB;
constexpr const char* kName = "grande.bin";

void BM_EngineTransfersAgainstCurl(benchmark::State& state) {
  platform::testing::TempDir dir;
  dir.mkdir("su");
  dir.mkdir("giu");
  const std::string source = dir.at("su/") + kName;
  http::testing::write_bulk_file(source, kSize);

  auto model = std::make_shared<engine::testing::MemoryArchive>();
  http::ClientOptions options = http::testing::loopback_options();
  options.timeout = std::chrono::minutes(5);
  options.proxy = http::ProxyMode::no_proxy();
  http::testing::SignedInClient archive(options);
  http::testing::ArchiveFront front(archive.gate, model);
  http::testing::serve_bulk(archive.server, "/grezzo", kSize);
  const std::shared_ptr<protocol::SyncApi> api(std::move(archive.client));
  auto sender = open_engine(dir.at("su"), dir.at("su.db"), api);
  auto receiver = open_engine(dir.at("giu"), dir.at("giu.db"), api);

  for (auto _ : state) {
    auto fs = platform::StdFs::open(dir.at("su"));
    if (!fs) std::abort();
    const double hash = seconds_of([&] {
      if (!engine::scan::hash_file(*fs, platform::RelPath::parse(kName))) std::abort();
    });
    const std::string raw = archive.server.url("/grezzo");
    // curl stores what it fetches, as the engine must.
    const double curl_put = http::testing::curl_seconds("-o /dev/null -T " + source + " " + raw);
    const double curl_get = http::testing::curl_seconds("-o " + dir.at("curl.bin") + " " + raw);
    const double up = seconds_of([&] { run_until_idle(sender); });
    const auto sent = model->find(kName);
    if (!sent || sent->size != kSize) std::abort();
    const double down = seconds_of([&] { run_until_idle(receiver); });
    if (std::filesystem::file_size(dir.at("giu/") + kName) != kSize) std::abort();

    state.counters["sha256_s"] = hash;
    state.counters["curl_put_s"] = curl_put;
    state.counters["curl_get_s"] = curl_get;
    state.counters["engine_up_s"] = up;
    state.counters["engine_down_s"] = down;
    // The target is at most 1.5 for both.
    state.counters["up_vs_curl_and_hash"] = up / (curl_put + hash);
    state.counters["down_vs_curl_and_hash"] = down / (curl_get + hash);
  }
}
BENCHMARK(BM_EngineTransfersAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvessa::service
