/*
 * Times two jobs over one shared tree of 110,000 nodes: a synchronisation cycle that should find
 * nothing to do, and a plain scan of the same folders. Whichever benchmark runs first builds the
 * tree, and the other reuses it. Building writes matching files on disk and in the archive, syncs
 * to fill the mirror, records base rows from that mirror and syncs again. Each benchmark resets
 * the heap peak after this setup and reports its memory figures once its loop has ended.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/db/db.h"
#include "engine/exclusions.h"
#include "engine/heap_count.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"
#include "engine/selective.h"
#include "engine/testing/engine_harness.h"
#include "platform/rules.h"
#include "platform/std_fs.h"

namespace corvessa::engine {
namespace {

// 100 folders of 99 folders each: 10,000 folders of 10 files, 100,000 files.
constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;
constexpr int kFilesPerFolder = 10;
// Counts nodes, not just files: 100 top folders, times 1 + 99 for each one and its subfolders,
// times 1 + 10 for a folder and its files, gives 110,000.
constexpr int kTracked = kTopFolders * (1 + kSubFolders) * (1 + kFilesPerFolder);

void fill_folder(testing::EngineHarness& h, const std::string& dir) {
  for (int i = 0; i < kFilesPerFolder; ++i) {
    const std::string path = dir + "/documento-" + std::to_string(i) + ".txt";
    // Both sides get the same path and the same text, so they agree; using the path as the text
    // also makes each file's text different.
    h.write(path, path);
    h.archive().put_file(path, path);
  }
}

// Base rows for every node, as a finished synchronisation leaves them.
void record_in_step(testing::EngineHarness& h) {
  auto db = db::Db::open(h.db_path());
  if (!db) std::abort();
  // The rows come from the mirror, so a sync must have listed the tree before this runs.
  auto remote = model::remote_load(*db);
  if (!remote) std::abort();
  auto fs = platform::StdFs::open(h.root());
  if (!fs) std::abort();
  const auto written = db->tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    for (const auto& [id, row] : *remote) {
      const auto path = selective::remote_path(*remote, id, h.archive().root_id());
      // The root has no parent and gets no base row; a node whose path cannot be built is passed
      // over too.
      if (!row.parent_id || !path || path->is_root()) continue;
      const auto meta = fs->metadata(*path);
      // A failed lookup and a node missing on disk both end the run, since a tree with gaps would
      // not measure an idle cycle.
      if (!meta || !*meta) std::abort();
      if (auto ok = model::base_upsert(tx, model::BaseRow{.node_id = id,
                                                          .parent_id = *row.parent_id,
                                                          .name = row.name,
                                                          .local_name = row.name,
                                                          .kind = row.kind,
                                                          .revision = row.revision,
                                                          .sha256 = row.sha256,
                                                          .status = row.status,
                                                          .file_id = (*meta)->file_id,
                                                          .size = (*meta)->size,
                                                          .mtime_ns = (*meta)->mtime_ns});
          !ok) {
        return ok;
      }
    }
    return {};
  });
  if (!written) std::abort();
}

// Made on first use and kept for the whole run.
testing::EngineHarness& perimeter() {
  static testing::EngineHarness h;
  // The initialiser of a static runs once, so later calls go straight to the return. The lambda
  // needs no capture because h is static too.
  static const bool made = [] {
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string top_dir = "cartella-" + std::to_string(top);
      h.mkdir(top_dir);
      h.archive().make_folder(top_dir);
      fill_folder(h, top_dir);
      for (int sub = 0; sub < kSubFolders; ++sub) {
        const std::string sub_dir = top_dir + "/progetto " + std::to_string(sub);
        h.mkdir(sub_dir);
        h.archive().make_folder(sub_dir);
        fill_folder(h, sub_dir);
      }
    }
    h.sync();  // lists the tree into the mirror
    record_in_step(h);
    h.sync();
    return true;
  }();
  (void)made;
  return h;
}

void report_memory(benchmark::State& state, std::int64_t start) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is the peak of the whole process
  // so far, setup included.
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["heap_peak_b_per_item"] =
      static_cast<double>(heap_count::peak() - start) / static_cast<double>(kTracked);
  state.counters["items"] = kTracked;
}

void BM_NoChangeCycle(benchmark::State& state) {
  auto& h = perimeter();
  const std::int64_t start = heap_count::reset_peak();
  for (auto _ : state) {
    const exec::Cycle cycle = h.sync();
    // Any planned operation means the setup left a difference, and the time would then include
    // real work.
    if (cycle.aborted || cycle.planned != 0) state.SkipWithError("the tree is not in step");
    benchmark::DoNotOptimize(cycle);
  }
  report_memory(state, start);
}
BENCHMARK(BM_NoChangeCycle)->Unit(benchmark::kMillisecond);

// The floor a cycle is measured against: the walk of the same tree alone.
void BM_BareScanOfTheSameTree(benchmark::State& state) {
  auto& h = perimeter();
  auto fs = platform::StdFs::open(h.root());
  if (!fs) std::abort();
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  const Exclusions exclusions;
  const std::int64_t start = heap_count::reset_peak();
  for (auto _ : state) {
    auto scan = scan::scan(*fs, rules, exclusions, {});
    if (!scan) std::abort();
    benchmark::DoNotOptimize(scan);
  }
  report_memory(state, start);
}
BENCHMARK(BM_BareScanOfTheSameTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::engine
