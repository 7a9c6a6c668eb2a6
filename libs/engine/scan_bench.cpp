/*
 * Times the local scan on a real tree of 110,000 items and measures the heap it takes per item.
 * tree() builds the folders once, on first use, and the scanning benchmarks then share them, so
 * none of them may change what is on disk. Three timed variants go through scan_tree, which also
 * checks the item count. The look-up for unreadable paths is timed on a scan put together in
 * memory, and a run of the find command over the same tree gives a figure to compare with.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/exclusions.h"
#include "engine/heap_count.h"
#include "engine/scan.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::engine::scan {
namespace {

// 100 folders of 99 folders each: 10,000 folders of 10 files, 100,000 files.
constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;
constexpr int kFilesPerFolder = 10;
// Every folder counts as an item beside its files: 100 * (1 + 99) * (1 + 10) = 110,000, that is
// 10,000 folders and 100,000 files. The root is not an item.
constexpr int kItems = kTopFolders * (1 + kSubFolders) * (1 + kFilesPerFolder);

// Each file holds its own path as content, so none is empty. O_EXCL makes a file that already
// exists an error, and any failure aborts, since a partial tree would make every figure wrong.
void fill_folder(const std::string& dir) {
  for (int i = 0; i < kFilesPerFolder; ++i) {
    const std::string path = dir + "/documento-" + std::to_string(i) + ".txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, path.data(), path.size()) < 0) std::abort();
    ::close(fd);
  }
}

// Made on first use and removed at exit.
const platform::testing::TempDir& tree() {
  // `dir` must come before `made`, whose initialiser writes into it. Both are static, so the tree
  // is filled on the first call and later calls only return the folder.
  static const platform::testing::TempDir dir;
  static const bool made = [] {
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string top_dir = dir.at("cartella-" + std::to_string(top));
      if (::mkdir(top_dir.c_str(), 0755) != 0) std::abort();
      fill_folder(top_dir);
      for (int sub = 0; sub < kSubFolders; ++sub) {
        const std::string sub_dir = top_dir + "/progetto " + std::to_string(sub);
        if (::mkdir(sub_dir.c_str(), 0755) != 0) std::abort();
        fill_folder(sub_dir);
      }
    }
    return true;
  }();
  (void)made;
  return dir;
}

// None of these matches a name that tree() makes, so every entry is tested against the patterns
// and the count still comes to kItems, as scan_tree demands.
const std::vector<std::string> kPatterns = {"node_modules/", "*.o",     "build/", ".cache",
                                            "docs/tmp",      "*.swp",   "*~",     "Thumbs.db",
                                            "*.bak",         "target/", "dist/"};

enum class Release { kTimed, kUntimed };

// A cycle pays for dropping the previous scan too; kUntimed shows the walk
// alone.
void scan_tree(benchmark::State& state, const Exclusions& exclusions, Release release) {
  // tree() is called ahead of the timed loop, so whichever benchmark runs first builds the tree
  // without its cost being counted.
  const auto fs = platform::StdFs::open(tree().path());
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  for (auto _ : state) {
    auto scanned = scan(*fs, rules, exclusions, {});
    // A scan that failed or saw another number of items did other work, so its time would not
    // compare with the rest.
    if (!scanned || scanned->items.size() != kItems) {
      state.SkipWithError("unexpected scan");
      return;
    }
    benchmark::DoNotOptimize(scanned);
    if (release == Release::kUntimed) {
      // The items are dropped while the clock is stopped; left to the end of the loop body, their
      // destruction would be timed.
      state.PauseTiming();
      scanned = {};
      state.ResumeTiming();
    }
  }
  state.counters["items"] = kItems;
}

// The first scan after the tree was written.
void BM_ScanFreshTree(benchmark::State& state) { scan_tree(state, Exclusions(), Release::kTimed); }
// One iteration, because a second would no longer meet a fresh tree. It is also registered ahead
// of the other scanning benchmarks, which would otherwise have walked the tree already.
BENCHMARK(BM_ScanFreshTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScanWarmTree(benchmark::State& state) { scan_tree(state, Exclusions(), Release::kTimed); }
BENCHMARK(BM_ScanWarmTree)->Unit(benchmark::kMillisecond);

void BM_ScanWarmTreeWithoutRelease(benchmark::State& state) {
  scan_tree(state, Exclusions(), Release::kUntimed);
}
BENCHMARK(BM_ScanWarmTreeWithoutRelease)->Unit(benchmark::kMillisecond);

void BM_ScanWarmTreeWithExclusions(benchmark::State& state) {
  scan_tree(state, Exclusions(kPatterns), Release::kTimed);
}
BENCHMARK(BM_ScanWarmTreeWithExclusions)->Unit(benchmark::kMillisecond);

// Heap bytes per item, at the peak of one scan and in the scan it gives.
void BM_ScanMemory(benchmark::State& state) {
  const auto fs = platform::StdFs::open(tree().path());
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  for (auto _ : state) {
    // The baseline for both figures below: whatever was on the heap before the scan is subtracted
    // from them.
    const auto before = static_cast<std::size_t>(heap_count::reset_peak());
    auto scanned = scan(*fs, rules, Exclusions(), {});
    // Has to be read while `scanned` is alive, or its memory would be gone from the count. With
    // 22,000,000 bytes kept, the counter would show 200 per item.
    const std::size_t kept = static_cast<std::size_t>(heap_count::live()) - before;
    const std::size_t peak = static_cast<std::size_t>(heap_count::peak()) - before;
    if (!scanned || scanned->items.size() != kItems) {
      state.SkipWithError("unexpected scan");
      return;
    }
    state.counters["peak_bytes_per_item"] = static_cast<double>(peak) / kItems;
    state.counters["kept_bytes_per_item"] = static_cast<double>(kept) / kItems;
  }
}
BENCHMARK(BM_ScanMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The planner asks once per item; the answer must not cost more with many
// links or unreadable folders about.
void BM_IsUnderUnreadable(benchmark::State& state) {
  LocalScan scanned;
  for (int i = 0; i < state.range(0); ++i) {
    // The links spread over the 100 top folders: with 10,000 of them, each folder holds 100.
    scanned.unreadable.push_back(platform::RelPath::parse(
        "cartella-" + std::to_string(i % kTopFolders) + "/collegamento-" + std::to_string(i)));
  }
  // The look-up of unreadable paths is built here from the field filled above; without this call
  // the questions below would not see those paths.
  scanned.index(platform::StandardRules(platform::PlatformProfile::kLinux));
  std::vector<platform::RelPath> asked;
  for (int i = 0; i < kItems; ++i) {
    // These paths share their first component with the links but never the second, so every answer
    // is false and no early match shortens the work.
    asked.push_back(platform::RelPath::parse("cartella-" + std::to_string(i % kTopFolders) +
                                             "/progetto " + std::to_string(i % kSubFolders) +
                                             "/documento-" + std::to_string(i) + ".txt"));
  }
  for (auto _ : state) {
    // The sum uses each answer, so that the calls cannot be optimised away.
    std::size_t under = 0;
    for (const platform::RelPath& path : asked) under += scanned.is_under_unreadable(path);
    benchmark::DoNotOptimize(under);
  }
  state.counters["calls"] = kItems;
}
BENCHMARK(BM_IsUnderUnreadable)->Arg(0)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

// The yardstick: one lstat-class call per entry, nothing kept.
void BM_FindBaseline(benchmark::State& state) {
  // Size, time and inode are asked for so that find has to fetch the status of each entry;
  // printing names alone could do without it.
  const std::string command = "find '" + tree().path() + "' -printf '%s %T@ %i\\n' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
}
// The work happens in a child process, so only the wall clock sees it.
BENCHMARK(BM_FindBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::engine::scan
