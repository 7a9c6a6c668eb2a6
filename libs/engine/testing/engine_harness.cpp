/*
 * Builds an engine over a temporary root and the archive in memory, and lets tests edit, prepare
 * and drive it. The constructor lays out the folders and the marker, then `reopen` assembles the
 * engine; a later `reopen` replaces the engine and its sink, while folder, database, archive,
 * clock and hooks stay. Local edits go straight to the disk, past the hooked file system, and rows
 * are prepared through a separate database connection. Broken setup aborts the process after
 * reporting, whereas a failed local edit only marks the test as failed.
 */
#include "engine/testing/engine_harness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/exec/base_path.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/remote.h"
#include "platform/local_fs.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "platform/testing/trash_home.h"

namespace corvessa::engine::testing {
namespace {

// `ADD_FAILURE` alone would let the code run on and read a value that isn't there, so the whole
// test process ends here.
template <class T>
T or_abort(exec::EngineResult<T> result) {
  if (!result) {
    ADD_FAILURE() << "errore del motore: " << result.error().message();
    std::abort();
  }
  return std::move(*result);
}

exec::RootStatus marker_status(const platform::LocalFs& root) {
  const platform::RelPath marker({std::string(EngineHarness::kMarker)});
  const auto meta = root.metadata(marker);
  // A failed lookup, a missing marker and a folder in its place all count as away.
  if (!meta || !*meta || (*meta)->kind != platform::FsKind::kFile) return exec::RootStatus::kAway;
  // Asks for one byte more than the marker's 16: a longer file that begins with the same text
  // gives 17 bytes and compares unequal.
  const auto bytes = root.read_at(marker, 0, EngineHarness::kMarkerContent.size() + 1);
  const bool ours = bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                              bytes->size()) == EngineHarness::kMarkerContent;
  return ours ? exec::RootStatus::kOurs : exec::RootStatus::kAway;
}

}  // namespace

EngineHarness::EngineHarness(exec::EngineConfig config) {
  // Local deletions go to the desktop trash: a temporary one, never the
  // user's.
  platform::testing::trash_home();
  // The order matters: `write` creates no folders, so the root comes before the marker, and the
  // marker before the engine that checks for it.
  dir_.mkdir("root");
  dir_.mkdir("copie");
  write(kMarker, kMarkerContent);
  reopen(std::move(config));
}

void EngineHarness::reopen(exec::EngineConfig config) {
  // The old engine goes first, so that it and its successor never hold the database together. Its
  // sink goes with it, so a reference taken from `sink()` earlier is no longer valid.
  engine_.reset();
  auto fs = platform::StdFs::open(root());
  if (!fs) {
    ADD_FAILURE() << "radice non apribile: " << fs.error().message;
    std::abort();
  }
  fs->set_aside_dir(aside_dir());
  auto sink = std::make_unique<RecordingSink>();
  // Taken before the move below, which leaves the local pointer empty.
  sink_ = sink.get();
  engine_.emplace(or_abort(exec::Engine::open(
      db_path(),
      exec::Engine::Parts{
          .fs = std::make_unique<platform::testing::HookedFs>(
              std::make_unique<platform::StdFs>(std::move(*fs)), fs_hooks_),
          .rules = std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
          .api = archive_,
          .clock = clock_,
          .sink = std::move(sink),
          .root_check = marker_status,
      },
      std::move(config))));
}

std::string EngineHarness::at(std::string_view rel) const {
  return root() + "/" + std::string(rel);
}

// Replaces the whole content, so a shorter text leaves no old tail; the parent folder must exist.
void EngineHarness::write(std::string_view rel, std::string_view content) const {
  std::ofstream out(at(rel), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "scrittura non riuscita: " << rel;
}

// Makes one level only: a folder already there is no error, a missing parent is.
void EngineHarness::mkdir(std::string_view rel) const {
  std::error_code error;
  std::filesystem::create_directory(at(rel), error);
  if (error) ADD_FAILURE() << "cartella non creata: " << rel << ": " << error.message();
}

// A path that doesn't exist counts as removed, since `remove_all` reports no error for it.
void EngineHarness::remove(std::string_view rel) const {
  std::error_code error;
  std::filesystem::remove_all(at(rel), error);
  if (error) ADD_FAILURE() << "rimozione non riuscita: " << rel << ": " << error.message();
}

void EngineHarness::rename(std::string_view from, std::string_view to) const {
  std::error_code error;
  std::filesystem::rename(at(from), at(to), error);
  if (error) ADD_FAILURE() << "rinomina non riuscita: " << from << ": " << error.message();
}

db::Db EngineHarness::open_db() const {
  auto db = db::Db::open(db_path());
  if (!db) {
    ADD_FAILURE() << "database non apribile: " << db.error().message;
    std::abort();
  }
  return std::move(*db);
}

void EngineHarness::mark_synced(std::initializer_list<std::string_view> paths) {
  mark_synced(std::vector<std::string>(paths.begin(), paths.end()));
}

void EngineHarness::mark_synced(const std::vector<std::string>& paths) {
  db::Db db = open_db();
  for (const std::string& rel : paths) {
    const auto entry = archive_->find(rel);
    struct stat local {};
    if (!entry || ::stat(at(rel).c_str(), &local) != 0) {
      ADD_FAILURE() << "non presente da entrambe le parti: " << rel;
      std::abort();
    }
    // Identity, revision and hash come from the archive, inode and modification time from the
    // disk; that the contents agree is not checked. Seconds are widened to 64 bits before scaling:
    // 2 s and 5 ns give 2'000'000'005.
    const model::BaseRow row{
        .node_id = entry->id,
        .parent_id = entry->parent_id.value_or(archive_->root_id()),
        .name = entry->name,
        .local_name = entry->name,
        .kind = entry->kind,
        .revision = entry->revision,
        .sha256 = entry->sha256,
        .status = entry->status,
        .read_only = entry->read_only.has_value(),
        .file_id = local.st_ino,
        .size = entry->kind == protocol::NodeKind::kFolder ? 0 : entry->size,
        .mtime_ns =
            static_cast<std::int64_t>(local.st_mtim.tv_sec) * 1'000'000'000 + local.st_mtim.tv_nsec,
    };
    if (auto stored = model::base_upsert(db, row); !stored) {
      ADD_FAILURE() << stored.error().message;
      std::abort();
    }
  }
  if (!remote::refresh(db, *archive_)) {
    ADD_FAILURE() << "aggiornamento del mirror non riuscito";
    std::abort();
  }
}

exec::Cycle EngineHarness::planned_cycle() {
  db::Db db = open_db();
  auto base = model::base_load(db);
  auto remote = model::remote_load(db);
  if (!base || !remote) {
    ADD_FAILURE() << "tabelle non leggibili";
    std::abort();
  }
  exec::Cycle cycle;
  cycle.root = archive_->root_id();
  cycle.base = std::move(*base);
  cycle.remote = std::move(*remote);
  // A row whose path can't be built gets no match, and when two rows lead to the same path the
  // first one met keeps it.
  for (const auto& [node, row] : cycle.base) {
    if (auto path = exec::base_path_of(cycle.base, node, archive_->root_id())) {
      if (!cycle.matched.contains(*path)) cycle.matched.insert_or_assign(*path, node);
    }
  }
  return cycle;
}

exec::Cycle EngineHarness::sync() { return or_abort(engine_->sync_once()); }

exec::Cycle EngineHarness::run(unsigned max_cycles) {
  return or_abort(engine_->run_until_idle(max_cycles));
}

}  // namespace corvessa::engine::testing
