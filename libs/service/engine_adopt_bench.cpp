// A folder of 100,000 files in 5,000 folders that the archive already holds,
// adopted by a real engine with the HTTP client and an empty state (a
// reinstall, a second computer): the whole first run, against the same
// engine's run over the tree once in step. In the same run: one changed
// file, a bare stat walk of the tree, and, when Debian's unison is
// installed, unison's first run over the tree and a copy of it. Rounds
// alternate the measures; the figures are medians.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <ftw.h>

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
using testing::median;
using testing::seconds_of;

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 100;
constexpr int kFilesPerFolder = 20;
constexpr int kFiles = kTopFolders * kSubFolders * kFilesPerFolder;
constexpr int kRounds = 3;
constexpr const char* kChanged = "cartella-0/progetto 0/documento-0.txt";
// Before the batched writes: a no-change run took 4.6 and one changed file
// 3.5 times the stat walk.
constexpr double kNoChangeBefore = 4.6;
constexpr double kOneChangedBefore = 3.5;

std::string folder(int top, int sub) { return fmt::format("cartella-{}/progetto {}", top, sub); }

// The tree on disk below `root` and in `model`, with the same contents.
void make_tree(const std::string& root, engine::testing::MemoryArchive& model) {
  for (int top = 0; top < kTopFolders; ++top) {
    model.make_folder(fmt::format("cartella-{}", top));
    for (int sub = 0; sub < kSubFolders; ++sub) {
      const std::string dir = folder(top, sub);
      std::filesystem::create_directories(root + "/" + dir);
      model.make_folder(dir);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string path = fmt::format("{}/documento-{}.txt", dir, i);
        std::ofstream(root + "/" + path, std::ios::binary) << path;
        model.put_file(path, path);
      }
    }
  }
}

int count_entry(const char*, const struct stat*, int, FTW*) { return 0; }

// The floor of any run over the tree: one lstat of every item.
void stat_walk(const std::string& root) {
  if (::nftw(root.c_str(), count_entry, 64, FTW_PHYS) != 0) std::abort();
}

bool unison_installed() { return std::system("command -v unison >/dev/null 2>&1") == 0; }

// unison's first run over two replicas that hold the same files, with an
// archive directory of its own so that it knows nothing of them yet.
double unison_first_run(const std::string& a, const std::string& b, const std::string& home) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const std::string command = fmt::format(
      "UNISON='{}' unison '{}' '{}' -batch -silent -ignore 'Name .~sync-staging' >/dev/null", home,
      a, b);
  return seconds_of([&] {
    if (std::system(command.c_str()) != 0) std::abort();
  });
}

void BM_AdoptAgainstNoChangeRunAndUnison(benchmark::State& state) {
  platform::testing::TempDir dir;
  auto model = std::make_shared<engine::testing::MemoryArchive>();
  const std::string root = dir.at("radice");
  make_tree(root, *model);
  const bool unison = unison_installed();
  if (unison && std::system(fmt::format("cp -a '{}' '{}'", root, dir.at("copia")).c_str()) != 0) {
    std::abort();
  }
  http::ClientOptions options = http::testing::loopback_options();
  options.proxy = http::ProxyMode::no_proxy();
  http::testing::SignedInClient archive(options);
  http::testing::ArchiveFront front(archive.gate, model);
  const std::shared_ptr<protocol::SyncApi> api(std::move(archive.client));
  const std::size_t items = model->tree().size();

  std::vector<double> adopt, no_change, one_changed, walk, peer;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      engine::exec::EngineConfig config;
      config.direct_upload_limit = 1024 * 1024;
      auto engine =
          testing::open_engine(root, dir.at(fmt::format("stato-{}.db", round)), api, config);
      adopt.push_back(seconds_of([&] { testing::run_until_idle(engine); }));
      if (model->tree().size() != items) std::abort();
      no_change.push_back(seconds_of([&] { testing::run_until_idle(engine); }));
      std::ofstream(root + "/" + kChanged, std::ios::binary) << "giro " << round;
      one_changed.push_back(seconds_of([&] { testing::run_until_idle(engine); }));
      if (model->content(kChanged) != fmt::format("giro {}", round)) std::abort();
      walk.push_back(seconds_of([&] { stat_walk(root); }));
      if (unison) {
        std::filesystem::copy_file(root + "/" + kChanged, dir.at("copia/") + kChanged,
                                   std::filesystem::copy_options::overwrite_existing);
        peer.push_back(unison_first_run(root, dir.at("copia"), dir.at("unison")));
      }
    }
  }
  const double walk_s = median(walk);
  const double adopt_s = median(adopt);
  state.counters["items"] = static_cast<double>(items);
  state.counters["files"] = kFiles;
  state.counters["adopt_s"] = adopt_s;
  state.counters["no_change_s"] = median(no_change);
  state.counters["one_changed_s"] = median(one_changed);
  state.counters["stat_walk_s"] = walk_s;
  print_verdict("adopt of 100k vs the no-change run", adopt_s / median(no_change), 3, "x");
  print_verdict("no-change run vs the stat walk", median(no_change) / walk_s, kNoChangeBefore, "x");
  print_verdict("one changed file vs the stat walk", median(one_changed) / walk_s,
                kOneChangedBefore, "x");
  if (unison) {
    state.counters["unison_first_s"] = median(peer);
    print_verdict("adopt of 100k vs unison's first run", adopt_s / median(peer), 1, "x");
  } else {
    state.SetLabel("unison absent: no comparison with its first run");
  }
}
BENCHMARK(BM_AdoptAgainstNoChangeRunAndUnison)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvessa::service
