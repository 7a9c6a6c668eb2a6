#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/db/db.h"
#include "engine/db/meta.h"
#include "engine/exec/base_rows.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/plan/action.h"
#include "engine/remote.h"
#include "engine/testing/engine_harness.h"

// Deleting a local tree of 10,000 files and 1,000 folders inside a mirror of
// about a million nodes, against the same number of bare journal steps: the
// deletions must not load whole tables per operation. Set CORVESSA_TEST_TMP
// to a tmpfs folder to leave the disk's flushes out of both.
namespace corvessa::engine::exec {
namespace {

using plan::Action;

// 91 trees of 1,000 folders holding 10 files each: 1,001,000 nodes.
constexpr int kTrees = 91;
constexpr int kFoldersPerTree = 1000;
constexpr int kFilesPerFolder = 10;
constexpr std::size_t kNodesPerTree = kFoldersPerTree * (1 + kFilesPerFolder);
constexpr int kIterations = 3;

template <class T, class E>
T or_abort(std::expected<T, E> result) {
  if (!result) std::abort();
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

struct Perimeter {
  testing::EngineHarness h;
  Cycle cycle;
  // Each tree's trash actions in plan order; each timed step takes one
  // tree out of the ones still in place.
  std::vector<std::vector<Action>> trees;
  int next_tree = 0;

  Perimeter() {
    h.archive().set_page_size(10'000);
    for (int t = 0; t < kTrees; ++t) {
      const std::string top = "albero-" + std::to_string(t);
      for (int f = 0; f < kFoldersPerTree; ++f) {
        const std::string folder = f == 0 ? top : top + "/cartella-" + std::to_string(f);
        h.archive().make_folder(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
          const std::string path = folder + "/documento-" + std::to_string(i) + ".txt";
          h.archive().put_file(path, path);
        }
      }
    }
    record_in_step();
    cycle = h.planned_cycle();
    trees.resize(kTrees);
    cycle.matched.for_each([&](const platform::RelPath& path, const protocol::NodeId& node) {
      const int t = std::stoi(path.components().front().substr(std::string("albero-").size()));
      trees[t].emplace_back(Action::RemoteTrash{
          .node = node, .if_match = cycle.remote.at(node).revision, .path = path});
    });
    for (auto& actions : trees) plan::sort_actions(actions);
  }

  // Mirror and base rows of every node, as a finished synchronisation
  // leaves them; the local side plays no part in the deletions.
  void record_in_step() {
    db::Db db = h.open_db();
    if (!or_abort(remote::refresh(db, h.archive())).full) std::abort();
    or_abort(db.meta_set(db::kMetaRootId, h.archive().root_id().text()));
    const model::RemoteMap mirror = or_abort(model::remote_load(db));
    or_abort(db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      for (const auto& [id, row] : mirror) {
        if (!row.parent_id) continue;
        if (auto stored = model::base_upsert(tx, base_from_remote(row, h.archive().root_id()));
            !stored) {
          return stored;
        }
      }
      return {};
    }));
  }

  // A new cycle's execution state over the same tables.
  void start_cycle(const std::vector<Action>& actions) {
    cycle.trash_paths.clear();
    cycle.trash_ops.clear();
    cycle.trash_denied.clear();
    for (const Action& action : actions) {
      cycle.trash_paths.insert(action.get_if<Action::RemoteTrash>()->path);
    }
  }

  std::vector<Action> take_tree() { return std::move(trees.at(next_tree++)); }

  // The files of the next trees, as many as one tree holds nodes, journalled
  // as trash operations.
  std::vector<db::PendingOp> journal_files() {
    std::vector<db::PendingOp> ops;
    db::Db db = h.open_db();
    or_abort(db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      while (ops.size() < kNodesPerTree) {
        std::vector<Action>& tree = trees.at(next_tree);
        for (auto it = tree.begin(); it != tree.end() && ops.size() < kNodesPerTree;) {
          const auto* trash = it->get_if<Action::RemoteTrash>();
          if (cycle.base.at(trash->node).kind != protocol::NodeKind::kFile) {
            ++it;
            continue;
          }
          db::PendingOp op{
              .key = "chiave-" + trash->node.text(),
              .kind = {db::OpKind::Trash{.node = trash->node, .if_match = trash->if_match}}};
          auto id = db::op_insert(tx, op.key, op.kind);
          if (!id) return std::unexpected(std::move(id.error()));
          op.id = *id;
          ops.push_back(std::move(op));
          it = tree.erase(it);
        }
        if (ops.size() < kNodesPerTree) ++next_tree;
      }
      return {};
    }));
    return ops;
  }
};

Perimeter& perimeter() {
  static Perimeter p;
  return p;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Timed: the executor on one tree's deletions. Reported beside it: the same
// number of bare `run_op` calls on journalled file deletions.
void BM_DeleteTreeInMillionNodeMirror(benchmark::State& state) {
  Perimeter& p = perimeter();
  state.counters["nodes"] = static_cast<double>(p.cycle.remote.size());
  double executed_s = 0;
  double bare_s = 0;
  for (auto _ : state) {
    const std::vector<Action> actions = p.take_tree();
    p.start_cycle(actions);
    const std::uint64_t done_before = p.cycle.done;
    auto start = std::chrono::steady_clock::now();
    if (!p.h.engine().execute_all(actions, p.cycle)) state.SkipWithError("execution failed");
    const double executed = seconds_since(start);
    if (p.cycle.done - done_before != actions.size()) state.SkipWithError("deletions left");

    std::vector<db::PendingOp> ops = p.journal_files();
    p.start_cycle({});
    start = std::chrono::steady_clock::now();
    for (db::PendingOp& op : ops) {
      if (!p.h.engine().run_op(std::move(op), p.cycle)) state.SkipWithError("run_op failed");
    }
    bare_s += seconds_since(start);
    executed_s += executed;
    state.SetIterationTime(executed);
  }
  state.counters["bare_run_op_ms"] = 1000 * bare_s / static_cast<double>(state.iterations());
  state.counters["ratio_to_bare_run_op"] = executed_s / bare_s;
}
BENCHMARK(BM_DeleteTreeInMillionNodeMirror)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);

}  // namespace
}  // namespace corvessa::engine::exec
