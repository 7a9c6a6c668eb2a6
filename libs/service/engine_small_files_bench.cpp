// 10,000 small files (1 to 16 KiB in 100 folders) uploaded by a real engine
// with the HTTP client to the loopback archive, and downloaded by another
// into an empty folder. In the same run curl sends the same requests again
// over four kept-alive connections, the wire yardstick: the engine's time is
// measured against curl's. Rounds alternate engine and curl; the figures are
// medians.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/verdict.h"
#include "engine/testing/memory_archive.h"
#include "http/testing/archive_front.h"
#include "http/testing/signed_in_client.h"
#include "platform/testing/temp_dir.h"
#include "service/testing/loopback_engine.h"

namespace corvessa::service {
namespace {

using base::testing::print_verdict;
using http::testing::ReceivedRequest;
using testing::curl_replay;
using testing::median;
using testing::seconds_of;

constexpr int kFolders = 100;
constexpr int kFiles = 10'000;
constexpr int kRounds = 3;
constexpr int kConnections = 4;

std::string folder_name(int folder) { return fmt::format("cartella-{}", folder); }

std::string file_path(int file) {
  return fmt::format("{}/documento-{}.txt", folder_name(file % kFolders), file);
}

// Between 1 and 16 KiB, different for every file.
std::string file_content(int file) {
  const std::size_t size = 1024 + (static_cast<std::size_t>(file) * 7919) % (15 * 1024);
  std::string out;
  while (out.size() < size) out += fmt::format("riga {} del documento {}\n", out.size(), file);
  out.resize(size);
  return out;
}

void write_tree(const std::string& root) {
  for (int folder = 0; folder < kFolders; ++folder) {
    std::filesystem::create_directories(root + "/" + folder_name(folder));
  }
  for (int file = 0; file < kFiles; ++file) {
    std::ofstream(root + "/" + file_path(file), std::ios::binary) << file_content(file);
  }
}

engine::exec::EngineConfig config() {
  engine::exec::EngineConfig config;
  config.workers = 4;
  // What the service sets when the server names no limit of its own.
  config.direct_upload_limit = 1024 * 1024;
  return config;
}

// A signed-in client in front of `model` over loopback HTTP.
struct Archive {
  explicit Archive(std::shared_ptr<engine::testing::MemoryArchive> model)
      : model(std::move(model)), front(client.gate, this->model) {}

  std::shared_ptr<engine::testing::MemoryArchive> model;
  http::testing::SignedInClient client{[] {
    http::ClientOptions options = http::testing::loopback_options();
    options.proxy = http::ProxyMode::no_proxy();
    return options;
  }()};
  http::testing::ArchiveFront front;
};

bool is_transfer(const ReceivedRequest& request) {
  return request.path.ends_with("/uploads/direct") || request.path.ends_with("/content");
}

// The engine's requests in their order: each run of transfers over
// `kConnections`, each run of others (account, listings, folders) over one,
// since a listing after the transfers names a cursor only they make.
double replay(const std::vector<ReceivedRequest>& sent, Archive& to, const std::string& dir) {
  const std::string token = to.client.gate.access_token();
  std::size_t transfers = 0;
  double seconds = 0;
  for (std::size_t begin = 0, run = 0; begin < sent.size(); ++run) {
    const bool transferring = is_transfer(sent[begin]);
    std::size_t end = begin;
    while (end < sent.size() && is_transfer(sent[end]) == transferring) ++end;
    const std::vector<ReceivedRequest> part(sent.begin() + static_cast<std::ptrdiff_t>(begin),
                                            sent.begin() + static_cast<std::ptrdiff_t>(end));
    if (transferring) transfers += part.size();
    seconds += curl_replay(part, to.client.server, token, transferring ? kConnections : 1,
                           fmt::format("{}/{}", dir, run));
    begin = end;
  }
  if (transfers != static_cast<std::size_t>(kFiles)) std::abort();
  return seconds;
}

void report(benchmark::State& state, const char* target, const std::vector<double>& engine,
            const std::vector<double>& curl) {
  const double engine_s = median(engine);
  const double curl_s = median(curl);
  state.counters["engine_ms_per_file"] = engine_s * 1000 / kFiles;
  state.counters["curl_ms_per_file"] = curl_s * 1000 / kFiles;
  print_verdict(target, engine_s / curl_s, 2, "x");
}

void BM_SmallUploadsAgainstCurl(benchmark::State& state) {
  platform::testing::TempDir dir;
  write_tree(dir.at("su"));
  std::vector<double> engine;
  std::vector<double> curl;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Archive archive(std::make_shared<engine::testing::MemoryArchive>());
      const std::string db = dir.at(fmt::format("su-{}.db", round));
      auto sender =
          testing::open_engine(dir.at("su"), db, std::move(archive.client.client), config());
      const std::size_t before = archive.client.requests().size();
      engine.push_back(seconds_of([&] { testing::run_until_idle(sender); }));
      if (archive.model->tree().size() != static_cast<std::size_t>(kFiles + kFolders)) {
        std::abort();
      }
      std::vector<ReceivedRequest> sent = archive.client.requests();
      sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
      // A fresh archive takes the same requests as new work, as the first
      // one did.
      Archive fresh(std::make_shared<engine::testing::MemoryArchive>());
      curl.push_back(replay(sent, fresh, dir.at(fmt::format("curl-su-{}", round))));
      if (fresh.model->tree().size() != archive.model->tree().size()) std::abort();
    }
  }
  report(state, "10,000 small uploads vs curl over 4 connections", engine, curl);
}
BENCHMARK(BM_SmallUploadsAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

// The archive the files are downloaded from, made anew for each side: a
// listing's page tokens name the listing, which a second one on the same
// archive would not reuse.
std::shared_ptr<engine::testing::MemoryArchive> downloads_model() {
  auto model = std::make_shared<engine::testing::MemoryArchive>();
  for (int file = 0; file < kFiles; ++file) model->put_file(file_path(file), file_content(file));
  return model;
}

void BM_SmallDownloadsAgainstCurl(benchmark::State& state) {
  platform::testing::TempDir dir;
  std::vector<double> engine;
  std::vector<double> curl;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Archive archive(downloads_model());
      const std::string root = dir.at(fmt::format("giu-{}", round));
      std::filesystem::create_directories(root);
      auto receiver =
          testing::open_engine(root, root + ".db", std::move(archive.client.client), config());
      const std::size_t before = archive.client.requests().size();
      engine.push_back(seconds_of([&] { testing::run_until_idle(receiver); }));
      if (!std::filesystem::exists(root + "/" + file_path(kFiles - 1))) std::abort();
      std::vector<ReceivedRequest> sent = archive.client.requests();
      sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
      Archive fresh(downloads_model());
      curl.push_back(replay(sent, fresh, dir.at(fmt::format("curl-giu-{}", round))));
    }
  }
  report(state, "10,000 small downloads vs curl over 4 connections", engine, curl);
}
BENCHMARK(BM_SmallDownloadsAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvessa::service
