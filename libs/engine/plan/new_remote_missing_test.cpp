/*
 * Runs one planning pass per table row and checks everything it returns for nodes that exist on
 * one side only. Each row arranges a small world of base, remote and local state, then states the
 * exact actions, notes and counters expected. The helpers above the table build the expected
 * actions, so that a row reads as the plan itself. The first rows cover nodes new on the server,
 * the later ones nodes the server has dropped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plan/plan.h"
#include "engine/plan/test_world.h"

// New server items, and known items the server no longer has.
namespace corvessa::engine::plan {
namespace {

using protocol::AvailabilityStatus;
using test_world::actions_text;
using test_world::hash_of;
using test_world::id;
using test_world::path;
using test_world::World;

// Erases the remote row alone: the base row and the local item stay, which is how a pass sees a
// deletion made on the server. Children are not erased with their folder, so a row must delete
// each of them too.
void server_deletes(World& w, std::string_view node) { w.state.remote.erase(id(node)); }

Action download(std::string_view node, std::string_view at, bool readonly = false) {
  return Action::Download{.node = id(node), .path = path(at), .replace = {}, .readonly = readonly};
}
Action mkdir_local(std::string_view node, std::string_view at) {
  return Action::LocalMkdir{.node = id(node), .path = path(at)};
}
// The hold is set only where the local content must be kept back instead of going up again;
// without one the item is simply forgotten.
Action forget(std::string_view node, std::optional<HoldPath> hold = std::nullopt) {
  return Action::ForgetBase{.node = id(node), .hold = std::move(hold)};
}
// `content` is the text last synchronised; its hash goes into the action as the content the
// deletion expects to find.
Action local_delete(std::string_view node, std::string_view at, std::string_view content) {
  return Action::LocalDelete{.node = id(node), .path = path(at), .expected = hash_of(content)};
}
Action rmdir_local(std::string_view node, std::string_view at) {
  return Action::LocalRmdir{.node = id(node), .path = path(at)};
}

// One case: how to prepare the world and all that the plan must then contain. Notes and counters
// default to empty and zero, and are compared all the same, so a row that leaves them out asserts
// that there are none.
struct MissingRow {
  std::string name;
  std::function<void(World&)> arrange;
  std::vector<Action> actions;
  std::vector<Note> notes = {};
  std::uint64_t waiting = 0;
  std::uint64_t scanning = 0;
  std::function<void(PlanInput&)> flags = {};
};

TEST(NewAndMissing, Table) {
  const std::vector<MissingRow> rows = {
      {.name = "a new folder and its file: the folder first, then the download",
       .arrange =
           [](World& w) {
             w.remote_folder("d", "", "docs");
             w.remote_file("f", "d", "a.txt", "uno");
           },
       .actions = {mkdir_local("d", "docs"), download("f", "docs/a.txt")}},
      {.name = "a new file in a synchronised folder deleted locally has no place yet",
       .arrange =
           [](World& w) {
             w.folder("d");
             w.remove("d");
             // The remote row of "d" is still there, so the new file's parent exists on the server
             // but not on disk. Only the base row is dropped in this pass, and the download counts
             // as waiting.
             w.remote_file("f", "d", "a.txt", "uno");
           },
       // The folder is forgotten, since the server put something new in it.
       .actions = {forget("d")},
       .waiting = 1},
      {.name = "a new file where a synchronised item stands waits for it to move",
       .arrange =
           [](World& w) {
             w.file("a.txt", "uno");
             // On the server the name is free again, but the local file still stands at a.txt
             // during this pass. Only the move is planned; the download of "n" is counted as
             // waiting.
             w.remote_move("a.txt", "", "b.txt");
             w.remote_file("n", "", "a.txt", "due");
           },
       .actions = {Action::LocalMove{.node = id("a.txt"),
                                     .from = path("a.txt"),
                                     .to = path("b.txt"),
                                     .new_parent = protocol::NodeId("root"),
                                     .new_name = "b.txt"}},
       .waiting = 1},
      {.name = "a file the server still scans",
       .arrange =
           [](World& w) {
             w.remote_file("f", "", "a.txt", "uno");
             // The file is counted under `scanning`, not `waiting`, and is noted under its path.
             w.remote("f").status = AvailabilityStatus::kScanning;
           },
       .actions = {},
       .notes = {Note::ServerScanning{"a.txt"}},
       .scanning = 1},
      {.name = "an available file without a hash",
       .arrange =
           [](World& w) {
             w.remote_file("f", "", "a.txt", "uno");
             // The status stays available: the missing hash alone turns the download into a note,
             // and no counter moves.
             w.remote("f").sha256.reset();
           },
       .actions = {},
       .notes = {Note::Unavailable{"a.txt"}}},
      {.name = "a rejected file",
       .arrange =
           [](World& w) {
             w.remote_file("f", "", "a.txt", "uno");
             w.remote("f").status = AvailabilityStatus::kRejected;
           },
       .actions = {},
       .notes = {Note::ServerRejected{"a.txt"}}},
      {.name = "a read-only mark above comes down with the file",
       .arrange =
           [](World& w) {
             w.folder("d");
             // The mark sits on the folder, not on the file, so the flag on the download must have
             // been inherited from the parent.
             w.remote("d").read_only = protocol::ReadOnlyReason::kRetention;
             w.remote_file("f", "d", "a.txt", "uno");
           },
       .actions = {download("f", "d/a.txt", /*readonly=*/true)}},
      {.name = "a journalled upload of the same content is still pending",
       .arrange =
           [](World& w) {
             w.remote_file("f", "", "a.txt", "uno");
             // The journal holds the hash of the very content the server now lists as new, so the
             // file waits instead of being downloaded over its own upload.
             w.state.journal_hashes.insert(hash_of("uno"));
           },
       .actions = {},
       .waiting = 1},

      {.name = "a server deletion of an unchanged file deletes only that content",
       .arrange =
           [](World& w) {
             w.file("a.txt", "uno");
             server_deletes(w, "a.txt");
           },
       .actions = {local_delete("a.txt", "a.txt", "uno")}},
      {.name = "a server deletion of an edited file forgets it, to upload it again",
       .arrange =
           [](World& w) {
             w.file("a.txt", "uno");
             // The local content no longer has the hash in the base row. Deleting it would lose
             // the edit, so the row expects only the base to be forgotten.
             w.write("a.txt", "modificato");
             server_deletes(w, "a.txt");
           },
       .actions = {forget("a.txt")}},
      {.name = "a server-deleted folder holding a new local file is forgotten",
       .arrange =
           [](World& w) {
             w.folder("d");
             w.file("d/old.txt", "uno");
             // This file has no base row, so the folder cannot be removed with its known content.
             // The folder is forgotten, while the unchanged old.txt is still deleted.
             w.write("d/new.txt", "nuovo");
             server_deletes(w, "d");
             server_deletes(w, "d/old.txt");
           },
       .actions = {forget("d"), local_delete("d/old.txt", "d/old.txt", "uno")},
       // The new file goes up once the folder has gone up again.
       .waiting = 1},
      {.name = "a server-deleted folder of unchanged files goes deepest first",
       .arrange =
           [](World& w) {
             w.folder("d");
             w.file("d/a.txt", "uno");
             server_deletes(w, "d");
             // The file must come before its folder in the expected list, as a directory can be
             // removed only once it is empty.
             server_deletes(w, "d/a.txt");
           },
       .actions = {local_delete("d/a.txt", "d/a.txt", "uno"), rmdir_local("d", "d")}},
      {.name = "a server-deleted empty folder",
       .arrange =
           [](World& w) {
             w.folder("d");
             server_deletes(w, "d");
           },
       .actions = {rmdir_local("d", "d")}},
      {.name = "a folder replaced on the server under a new id is forgotten",
       .arrange =
           [](World& w) {
             w.folder("d");
             server_deletes(w, "d");
             // The same name returns under another id. The local folder is still tied to "d", so
             // this pass drops that tie and creates nothing; "d2" is the one node waiting.
             w.remote_folder("d2", "", "d");
           },
       .actions = {forget("d")},
       // The new folder's place is taken by the local folder, still matched.
       .waiting = 1},
      {.name = "a file rejected when the server dropped it is held",
       .arrange =
           [](World& w) {
             w.file("a.txt", "uno");
             // The rejection is recorded in the base row, since the remote row is about to go. It
             // turns a plain local deletion into a forget whose hold carries the path, the
             // content's hash and the reason.
             w.state.base.at(id("a.txt")).status = AvailabilityStatus::kRejected;
             server_deletes(w, "a.txt");
           },
       .actions = {forget("a.txt", HoldPath{path("a.txt"), hash_of("uno"), "rejected"})}},
  };
  for (const MissingRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh world for each row, so no state passes from one case to the next.
    World world;
    row.arrange(world);
    const PlanOutput out = world.plan(row.flags);
    // Vectors compare element by element, so the order of the actions is checked too; the text is
    // printed only on failure.
    EXPECT_EQ(out.actions, row.actions) << actions_text(out.actions);
    EXPECT_EQ(out.notes, row.notes);
    EXPECT_EQ(out.waiting, row.waiting);
    EXPECT_EQ(out.scanning, row.scanning);
  }
}

}  // namespace
}  // namespace corvessa::engine::plan
