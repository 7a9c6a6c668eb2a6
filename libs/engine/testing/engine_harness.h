#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/db/db.h"
#include "engine/exec/config.h"
#include "engine/exec/cycle.h"
#include "engine/exec/engine.h"
#include "engine/testing/memory_archive.h"
#include "engine/testing/recording_sink.h"
#include "engine/testing/user_tree.h"
#include "protocol/content_hash.h"
#include "platform/testing/hooked_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"

namespace corvessa::engine::testing {

// The value of a call the test needs to succeed, marked failed when not.
template <class T, class E>
T ok(std::expected<T, E> result) {
  EXPECT_TRUE(result.has_value());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

inline protocol::ContentHash hash_of(std::string_view text) {
  return protocol::ContentHash::of(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// One engine over a real temporary folder and an archive in memory, with a
// clock that moves only when told to and a sink that keeps every event.
// Tests edit either side, run cycles and compare the trees as the user sees
// them:
//
//   EngineHarness h;
//   h.archive().put_file("docs/a.txt", "uno");
//   h.write("b.txt", "due");
//   h.run();
//   EXPECT_TRUE(h.in_step());
class EngineHarness {
 public:
  explicit EngineHarness(exec::EngineConfig config = {});

  exec::Engine& engine() { return *engine_; }
  MemoryArchive& archive() { return *archive_; }
  protocol::testing::FakeClock& clock() { return *clock_; }
  RecordingSink& sink() { return *sink_; }
  // What the engine's view of the disk does differently from the disk.
  platform::testing::FsHooks& fs_hooks() { return *fs_hooks_; }

  // The absolute path of the synchronised root, and of an item below it.
  std::string root() const { return dir_.at("root"); }
  std::string at(std::string_view rel) const;
  // The engine's state database, beside the root.
  std::string db_path() const { return dir_.at("stato.db"); }
  // Where local copies are moved aside, beside the root.
  std::string aside_dir() const { return dir_.at("copie"); }
  // A second connection to that database, for a test to prepare or inspect
  // rows between the engine's steps.
  db::Db open_db() const;

  // The local side as the user edits it; `rel` is "/"-joined from the root.
  void write(std::string_view rel, std::string_view content) const;
  void mkdir(std::string_view rel) const;
  // A file, or a folder with everything in it.
  void remove(std::string_view rel) const;
  void rename(std::string_view from, std::string_view to) const;

  // One cycle, or cycles until idle; a database error fails the test.
  exec::Cycle sync();
  exec::Cycle run(unsigned max_cycles = 50);

  // Records the items at these paths, present on both sides, as
  // synchronised (their base rows as a finished cycle writes them), then
  // brings the mirror up to date.
  void mark_synced(std::initializer_list<std::string_view> paths);
  void mark_synced(const std::vector<std::string>& paths);
  // The record an executor step gets after planning: base rows and mirror
  // from the database, every base row matched to its local path.
  exec::Cycle planned_cycle();

  UserTree local() const { return local_tree(root()); }
  UserTree remote() const { return archive_->tree(); }
  // The local and the remote tree hold the same names, kinds and contents.
  ::testing::AssertionResult in_step() const { return same_trees(local(), remote()); }

  // A new engine on the same database, folder and archive, as after a restart
  // of the program; the sink starts empty.
  void reopen(exec::EngineConfig config = {});

  // The marker file an account's folder carries, there from the start: the
  // engine takes its root for the synchronised folder only while the root
  // holds the marker with its content.
  static constexpr std::string_view kMarker = ".~sync-owner";
  static constexpr std::string_view kMarkerContent = "anna@example.com";

 private:
  platform::testing::TempDir dir_;
  std::shared_ptr<MemoryArchive> archive_ = std::make_shared<MemoryArchive>();
  std::shared_ptr<protocol::testing::FakeClock> clock_ =
      std::make_shared<protocol::testing::FakeClock>();
  // Owned by the engine.
  RecordingSink* sink_ = nullptr;
  std::optional<exec::Engine> engine_;
  std::shared_ptr<platform::testing::FsHooks> fs_hooks_ =
      std::make_shared<platform::testing::FsHooks>();
};

}  // namespace corvessa::engine::testing
