#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/plan/plan.h"
#include "engine/plan/test_input.h"
#include "protocol/content_hash.h"

namespace corvessa::engine::plan {
namespace {

using platform::FsKind;
using platform::FsMeta;
using platform::RelPath;
using protocol::NodeId;

constexpr int kFilesPerFolder = 10;
constexpr int kFoldersPerTop = 100;

// Peak resident memory since the last reset, in KiB.
std::int64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
  }
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A synchronised perimeter held in memory, as the cycle hands it over: the
// same nodes in base, in the remote mirror and in the local scan.
class Perimeter {
 public:
  Perimeter() { state.root = NodeId("root"); }

  // `files` files in folders of ten, the folders a hundred to a top folder.
  void add_tree(int files) {
    const int folders = files / kFilesPerFolder;
    for (int f = 0; f < folders; ++f) {
      const std::string top = "cartella-" + std::to_string(f / kFoldersPerTop);
      if (f % kFoldersPerTop == 0) add(top, std::nullopt, FsKind::kDir);
      const std::string folder = top + "/progetto " + std::to_string(f % kFoldersPerTop);
      add(folder, top, FsKind::kDir);
      for (int i = 0; i < kFilesPerFolder; ++i) add_file(folder, i);
    }
  }

  // A folder of `files` synchronised files.
  void add_folder(const std::string& name, int files) {
    add(name, std::nullopt, FsKind::kDir);
    for (int i = 0; i < files; ++i) add_file(name, i);
  }
  // The folder's synchronised file number `i`.
  void add_file(const std::string& folder, int i) {
    add(folder + "/documento-" + std::to_string(i) + ".txt", folder, FsKind::kFile);
  }

  // The folder's new local file number `i`, unknown to base and server.
  void add_local_file(const std::string& folder, int i) {
    add_item(RelPath::parse(folder + "/nuovo-" + std::to_string(i) + ".txt"), file_meta());
    ++local_only_;
  }

  // New local files written to disk, unknown to base and server.
  void write_local(const std::string& folder, int files) {
    state.dir.mkdir(folder);
    for (int i = 0; i < files; ++i) {
      const std::string at = folder + "/nuovo-" + std::to_string(i) + ".txt";
      state.dir.write(at, at);
      const RelPath path = RelPath::parse(at);
      add_item(path, **state.fs.metadata(path));
    }
    local_only_ += files;
  }

  // New server files in a synchronised folder, not yet on disk.
  void add_remote(const std::string& folder, int files) {
    const NodeId parent = ids_.at(folder);
    for (int i = 0; i < files; ++i) {
      const NodeId id("r" + std::to_string(++inode_));
      state.remote.emplace(id, model::RemoteRow{.node_id = id,
                                                .parent_id = parent,
                                                .name = "remoto-" + std::to_string(i) + ".txt",
                                                .size = 1234,
                                                .sha256 = hash_,
                                                .revision = protocol::Revision("1"),
                                                .downloadable = true});
    }
  }

  // Server nodes and files only on disk.
  std::size_t nodes() const { return state.remote.size() + local_only_; }
  std::size_t local_only() const { return local_only_; }
  PlanState state;

 private:
  FsMeta file_meta() {
    return FsMeta{.kind = FsKind::kFile,
                  .size = 1234,
                  .mtime_ns = 1'700'000'000'000'000'000,
                  .file_id = ++inode_};
  }

  void add(const std::string& at, const std::optional<std::string>& parent, FsKind kind) {
    const RelPath path = RelPath::parse(at);
    const FsMeta meta =
        kind == FsKind::kDir ? FsMeta{.kind = FsKind::kDir, .file_id = ++inode_} : file_meta();
    add_item(path, meta);
    const NodeId id("n" + std::to_string(inode_));
    const NodeId parent_id = parent ? ids_.at(*parent) : state.root;
    ids_.emplace(at, id);
    const auto node_kind =
        kind == FsKind::kDir ? protocol::NodeKind::kFolder : protocol::NodeKind::kFile;
    std::optional<protocol::ContentHash> sha;
    if (kind == FsKind::kFile) sha = hash_;
    const std::string& name = path.components().back();
    state.base.emplace(id, model::BaseRow{.node_id = id,
                                          .parent_id = parent_id,
                                          .name = name,
                                          .local_name = name,
                                          .kind = node_kind,
                                          .revision = protocol::Revision("1"),
                                          .sha256 = sha,
                                          .file_id = meta.file_id,
                                          .size = meta.size,
                                          .mtime_ns = meta.mtime_ns});
    state.remote.emplace(id, model::RemoteRow{.node_id = id,
                                              .parent_id = parent_id,
                                              .name = name,
                                              .kind = node_kind,
                                              .size = meta.size,
                                              .sha256 = sha,
                                              .revision = protocol::Revision("1"),
                                              .downloadable = true});
  }

  void add_item(const RelPath& path, const FsMeta& meta) {
    scan::LocalScan& scan = state.scan;
    const std::size_t index = scan.items.size();
    scan.items.push_back(scan::LocalItem{path, meta});
    scan.children[*path.parent()].push_back(index);
  }

  std::size_t local_only_ = 0;
  std::uint64_t inode_ = 1000;
  const protocol::ContentHash hash_{std::string(64, 'a')};
  std::map<std::string, NodeId> ids_;
};

// kUploads: every new local file goes up, none waits.
enum class Expect { kNothing, kAnything, kUploads };

// The input of the perimeter as the cycle hands it over: a folder's items in
// byte order of their names, as the scan lists them, and indexed.
PlanInput prepare(Perimeter& perimeter) {
  scan::LocalScan& scan = perimeter.state.scan;
  for (auto& [folder, children] : scan.children) {
    std::ranges::sort(children, {}, [&](std::size_t i) -> const std::string& {
      return scan.items[i].path.components().back();
    });
  }
  scan.index(perimeter.state.rules);
  return perimeter.state.input();
}

// Plans the input once, the plan dropped as a cycle drops it: the seconds
// taken, or none for a plan that is not what `expect` says.
std::optional<double> timed_plan(const PlanInput& input, const Perimeter& perimeter,
                                 Expect expect) {
  const auto start = std::chrono::steady_clock::now();
  {
    PlanOutput out = plan(input);
    const bool unexpected =
        (expect == Expect::kNothing && (!out.actions.empty() || out.waiting != 0)) ||
        (expect == Expect::kUploads &&
         (out.waiting != 0 || out.actions.size() != perimeter.local_only() ||
          !std::ranges::all_of(out.actions,
                               [](const Action& a) { return a.is<Action::Upload>(); })));
    if (unexpected) return std::nullopt;
    benchmark::DoNotOptimize(out);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, Perimeter& perimeter, Expect expect = Expect::kNothing) {
  const PlanInput input = prepare(perimeter);
  const std::int64_t before = status_kib("VmRSS:");
  reset_peak();
  for (auto _ : state) {
    if (!timed_plan(input, perimeter, expect)) {
      state.SkipWithError("unexpected plan");
      return;
    }
  }
  state.counters["nodes"] = static_cast<double>(perimeter.nodes());
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(perimeter.nodes()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["plan_peak_mib"] = static_cast<double>(status_kib("VmHWM:") - before) / 1024;
  state.counters["input_mib"] = static_cast<double>(before) / 1024;
}

// A perimeter's input and what its plan must be.
struct Subject {
  const Perimeter& perimeter;
  PlanInput input;
  Expect expect;
};

// Total seconds of the case and of its yardstick, planned in turn every
// iteration, the yardstick first, so that both meet the same state of the
// machine, with `after` run after each pair; the case's time is the
// benchmark's. None, and the benchmark failed, on an unexpected plan.
std::optional<std::pair<double, double>> in_turn(benchmark::State& state, const Subject& subject,
                                                 const Subject& yardstick,
                                                 const std::function<void()>& after = {}) {
  std::pair<double, double> total;
  for (auto _ : state) {
    const auto measured = timed_plan(yardstick.input, yardstick.perimeter, yardstick.expect);
    const auto planned = timed_plan(subject.input, subject.perimeter, subject.expect);
    if (!planned || !measured) {
      state.SkipWithError("unexpected plan");
      return std::nullopt;
    }
    if (after) after();
    total.first += *planned;
    total.second += *measured;
    state.SetIterationTime(*planned);
  }
  return total;
}

void BM_PlanUnchanged(benchmark::State& state) {
  Perimeter perimeter;
  perimeter.add_tree(static_cast<int>(state.range(0)));
  run(state, perimeter);
}
// About 100,000 and 1,000,000 nodes: files, and a folder per ten of them.
BENCHMARK(BM_PlanUnchanged)->Arg(90'000)->Arg(900'000)->Unit(benchmark::kMillisecond);

// 1,000,000 unchanged nodes to cost at most 12 times 100,000, the two
// planned in turn.
void BM_PlanUnchangedScaling(benchmark::State& state) {
  Perimeter small;
  small.add_tree(90'000);
  Perimeter large;
  large.add_tree(900'000);
  const auto total = in_turn(state, {large, prepare(large), Expect::kNothing},
                             {small, prepare(small), Expect::kNothing});
  if (total) state.counters["ratio_to_100k"] = total->first / total->second;
}
BENCHMARK(BM_PlanUnchangedScaling)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The yardstick of the case below: as many nodes, none of them new.
void BM_PlanUnchangedFolder(benchmark::State& state) {
  Perimeter perimeter;
  perimeter.add_folder("grande", 110'000);
  run(state, perimeter);
}
BENCHMARK(BM_PlanUnchangedFolder)->Unit(benchmark::kMillisecond);

// The plan tries to hash every new file once. Those files are not on disk,
// and the tries are not planning work: the seconds of one round of them.
double hash_attempts_s(const Perimeter& perimeter) {
  const auto& items = perimeter.state.scan.items;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = items.size() - perimeter.local_only(); i < items.size(); ++i) {
    benchmark::DoNotOptimize(scan::hash_file(perimeter.state.fs, items[i].path));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// To cost no more than planning 110,000 unchanged nodes in one folder,
// beyond the hash attempts. The case, its yardstick and the attempts take
// turns.
void BM_PlanNewFilesInLargeFolder(benchmark::State& state) {
  // Built side by side: in a heap that earlier benchmarks left full of
  // holes, the one built first would get the more scattered memory.
  Perimeter perimeter;
  Perimeter unchanged;
  perimeter.add_folder("grande", 0);
  unchanged.add_folder("grande", 0);
  for (int i = 0; i < 110'000; ++i) {
    unchanged.add_file("grande", i);
    if (i < 100'000) {
      perimeter.add_file("grande", i);
    } else {
      perimeter.add_local_file("grande", i - 100'000);
    }
  }
  double attempts_s = 0;
  const auto total = in_turn(state, {perimeter, prepare(perimeter), Expect::kAnything},
                             {unchanged, prepare(unchanged), Expect::kNothing},
                             [&] { attempts_s += hash_attempts_s(perimeter); });
  if (!total) return;
  const auto [case_s, yardstick_s] = *total;
  state.counters["hash_attempts_ms"] = 1000 * attempts_s / static_cast<double>(state.iterations());
  state.counters["ratio_to_unchanged"] = case_s / yardstick_s;
  state.counters["ratio_less_hash_attempts"] = (case_s - attempts_s) / yardstick_s;
}
BENCHMARK(BM_PlanNewFilesInLargeFolder)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// A first sync from the server: to be within twice BM_PlanUnchangedFolder's
// 110,000 nodes, per node.
void BM_PlanNewRemoteFiles(benchmark::State& state) {
  Perimeter perimeter;
  perimeter.add_folder("grande", 0);
  perimeter.add_remote("grande", 100'000);
  run(state, perimeter, Expect::kAnything);
}
BENCHMARK(BM_PlanNewRemoteFiles)->Unit(benchmark::kMillisecond);

// A first sync from this computer: to be within twice
// BM_PlanUnchangedFolder's 110,000 nodes, per node, beyond what reading the
// files for their hashes costs (BM_HashNewLocalFiles).
void BM_PlanNewLocalFiles(benchmark::State& state) {
  Perimeter perimeter;
  perimeter.add_folder("grande", 0);
  perimeter.write_local("grande", 100'000);
  run(state, perimeter, Expect::kUploads);
}
BENCHMARK(BM_PlanNewLocalFiles)->Unit(benchmark::kMillisecond);

// The yardstick of the case above: every new file read and hashed once.
void BM_HashNewLocalFiles(benchmark::State& state) {
  Perimeter perimeter;
  perimeter.write_local("grande", 100'000);
  const scan::LocalScan& scan = perimeter.state.scan;
  for (auto _ : state) {
    for (const scan::LocalItem& item : scan.items) {
      auto hashed = scan::hash_file(perimeter.state.fs, item.path);
      if (!hashed) {
        state.SkipWithError("unreadable file");
        return;
      }
      benchmark::DoNotOptimize(hashed);
    }
  }
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(scan.items.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HashNewLocalFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::engine::plan
