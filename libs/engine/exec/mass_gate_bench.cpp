/*
 * Measures the time mass_gate takes on a plan made wholly of deletions and compares it with the
 * planning pass. Perimeter builds a tree on which base and remote agree while the scan stays
 * empty, so that planning yields one deletion per node, and perimeter() keeps each built tree for
 * reuse. Every iteration plans afresh, clears the stored records and times the gate alone, since
 * the gate both consumes the actions and leaves a record behind.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/recent.h"
#include "engine/plan/plan.h"
#include "engine/plan/test_input.h"
#include "engine/testing/engine_harness.h"

// The mass-change gate on a plan deleting every synchronised file: its cost
// against the planning pass that produced the plan, at two sizes, so that a
// per-action scan of the recent table or of the plan shows as a growing
// ratio.
namespace corvessa::engine::exec {
namespace {

using plan::Action;
using protocol::NodeId;

constexpr int kFilesPerFolder = 99;

struct Perimeter {
  plan::PlanState state;
  testing::EngineHarness h;
  Cycle cycle;
  std::vector<Action> actions;

  // The tree must exist before the scan is indexed and before base and remote are copied into the
  // cycle: the plan is made from state, while the gate reads cycle.
  Perimeter(std::int64_t deletions, bool protection) : h(config(protection)) {
    add_tree(deletions);
    state.scan.index(state.rules);
    cycle.root = state.root;
    cycle.base = state.base;
    cycle.remote = state.remote;
    // Earlier deletions of the window, a tenth of the plan.
    db::Db db = h.open_db();
    // One transaction covers the whole batch. 10,000 deletions bring 1,000 recent rows, stamped
    // with the harness clock's present time so that they fall inside the window.
    const auto recorded = db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      for (std::int64_t i = 0; i < deletions / 10; ++i) {
        if (auto done = model::recent_insert(tx, h.clock().monotonic_ms(),
                                             model::MassCategory::kDeleteUpload);
            !done) {
          return done;
        }
      }
      return {};
    });
    if (!recorded) std::abort();
  }

  // Static, since it runs in the initialiser list before the harness exists.
  static EngineConfig config(bool protection) {
    EngineConfig config;
    if (protection) {
      config.mass_protection =
          MassProtection{.delete_threshold = 50, .burst_gap_ms = 60'000, .confirm_deletes = true};
    }
    return config;
  }

  // Folders of 99 files, every node synchronised and gone from the disk.
  void add_tree(std::int64_t nodes) {
    // Folders count as nodes: 10,000 gives 100 folders and 9,900 files. The inner bound can also
    // stop in the middle of a folder when the total is reached.
    std::int64_t made = 0;
    for (int f = 0; made < nodes; ++f) {
      const NodeId folder =
          add(state.root, "cartella-" + std::to_string(f), protocol::NodeKind::kFolder);
      ++made;
      for (int i = 0; i < kFilesPerFolder && made < nodes; ++i, ++made) {
        add(folder, "documento-" + std::to_string(i) + ".txt", protocol::NodeKind::kFile);
      }
    }
  }

  NodeId add(const NodeId& parent, const std::string& name, protocol::NodeKind kind) {
    // Rows are only added here, so the number of base rows gives a new id each time.
    const NodeId id("n" + std::to_string(state.base.size()));
    state.base.emplace(id, model::BaseRow{.node_id = id,
                                          .parent_id = parent,
                                          .name = name,
                                          .local_name = name,
                                          .kind = kind,
                                          .revision = protocol::Revision("1")});
    state.remote.emplace(id, model::RemoteRow{.node_id = id,
                                              .parent_id = parent,
                                              .name = name,
                                              .kind = kind,
                                              .revision = protocol::Revision("1")});
    return id;
  }
};

Perimeter& perimeter(std::int64_t deletions, bool protection) {
  // The library may call the benchmark function several times for one pair of arguments, and the
  // map spares rebuilding the tree and its database.
  static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Perimeter>> made;
  auto& p = made[{deletions, protection}];
  if (!p) p = std::make_unique<Perimeter>(deletions, protection);
  return *p;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Timed: the gate, which holds the whole plan. Reported beside it: the
// planning pass that gives the same plan.
void BM_MassGateOnDeletions(benchmark::State& state) {
  const std::int64_t deletions = state.range(0);
  Perimeter& p = perimeter(deletions, state.range(1) != 0);
  const plan::PlanInput input = p.state.input();
  double gate_s = 0;
  double plan_s = 0;
  std::int64_t risky = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    plan::PlanOutput out = plan::plan(input);
    plan_s += seconds_since(start);
    if (out.actions.size() != static_cast<std::size_t>(deletions)) {
      state.SkipWithError("the plan is not the deletions");
      break;
    }
    {
      db::Db db = p.h.open_db();
      // A record left by the previous iteration would make each deletion already pending, and the
      // gate would skip writing a new one. The clearing is done before the gate's timer starts.
      if (!db.execute("DELETE FROM mass")) std::abort();
    }
    risky = 0;
    for (const auto& action : out.actions) risky += action.mass_category().has_value();
    // The gate adds to held, so without the reset the counter would grow with the iterations.
    p.cycle.held = 0;
    start = std::chrono::steady_clock::now();
    auto passed = p.h.engine().mass_gate(std::move(out.actions), p.cycle);
    const double gate = seconds_since(start);
    if (!passed) state.SkipWithError("the gate failed");
    gate_s += gate;
    // Only the gate's time is reported, which relies on UseManualTime below.
    state.SetIterationTime(gate);
  }
  state.counters["deletions"] = static_cast<double>(deletions);
  state.counters["risky"] = static_cast<double>(risky);
  state.counters["held"] = static_cast<double>(p.cycle.held);
  // A total of 0.1 s for one iteration of 100,000 deletions reads as 1,000 ns.
  state.counters["gate_ns_per_deletion"] =
      1e9 * gate_s / static_cast<double>(state.iterations() * deletions);
  state.counters["plan_ms"] = 1000 * plan_s / static_cast<double>(state.iterations());
  state.counters["ratio_to_plan"] = gate_s / plan_s;
}
// Arguments: deletions, and whether deletion protection replaces the count
// rule.
BENCHMARK(BM_MassGateOnDeletions)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace corvessa::engine::exec
