#include "engine/plan/hash_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/testing/engine_harness.h"

namespace corvessa::engine::plan {
namespace {

using engine::testing::EngineHarness;
using protocol::testing::call::CommitUpload;
using protocol::testing::call::Download;

constexpr int kFiles = 8;

std::string file(int i) { return "dati/f" + std::to_string(i) + ".txt"; }

// How many threads were reading files' status at once. The first reader
// waits, with a generous deadline, for a second one to come: a single
// reader gives up then, and every later one passes straight through.
class Overlap {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    most_ = std::max(most_, ++inside_);
    met_ = met_ || inside_ >= 2;
    changed_.notify_all();
    if (!met_ && !waited_) {
      waited_ = true;
      changed_.wait_for(lock, std::chrono::minutes(1), [&] { return met_; });
    }
    --inside_;
  }
  int most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int most_ = 0;
  bool met_ = false;
  bool waited_ = false;
};

// Files hashed while planning are read on more than one thread, and the
// outcome is what a single reader gives: the same files sent or adopted.
TEST(HashAhead, FilesAreHashedOnSeveralThreadsWithTheSameOutcome) {
  struct Case {
    const char* name;
    std::function<void(EngineHarness&)> prepare;
    std::size_t sent;
  };
  const std::vector<Case> cases = {
      {"held on both sides, adopted",
       [](EngineHarness& h) {
         h.archive().make_folder("dati");
         for (int i = 0; i < kFiles; ++i) {
           h.write(file(i), file(i));
           h.archive().put_file(file(i), file(i));
         }
       },
       0},
      {"new here, sent",
       [](EngineHarness& h) {
         for (int i = 0; i < kFiles; ++i) h.write(file(i), file(i));
       },
       kFiles},
      {"synchronised and edited here, sent",
       [](EngineHarness& h) {
         h.archive().make_folder("dati");
         std::vector<std::string> paths = {"dati"};
         for (int i = 0; i < kFiles; ++i) {
           h.write(file(i), file(i));
           h.archive().put_file(file(i), file(i));
           paths.push_back(file(i));
         }
         h.mark_synced(paths);
         for (int i = 0; i < kFiles; ++i) h.write(file(i), "modificato " + file(i));
       },
       kFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Transfers stay on the engine's thread: only hashing can overlap.
    exec::EngineConfig config;
    config.workers = 1;
    EngineHarness h(config);
    h.sync();
    h.mkdir("dati");
    c.prepare(h);
    Overlap overlap;
    h.fs_hooks().after_metadata = [&](const platform::RelPath& path) {
      if (path.as_string().ends_with(".txt")) overlap.enter();
    };
    h.run();
    h.fs_hooks().after_metadata = nullptr;
    EXPECT_GE(overlap.most(), 2);
    EXPECT_TRUE(h.in_step());
    EXPECT_EQ(h.archive().calls_of<CommitUpload>().size(), c.sent);
    EXPECT_TRUE(h.archive().calls_of<Download>().empty());
  }
}

}  // namespace
}  // namespace corvessa::engine::plan
