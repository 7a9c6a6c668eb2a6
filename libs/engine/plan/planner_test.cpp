/*
 * Checks the planner by arranging a small synchronised world, changing the local side, the server
 * side or both, and comparing the plan with the exact one expected. Most cases are rows of one
 * table: a loop gives each row a fresh World, runs its changes, plans once and compares the
 * ordered actions, the notes and the number of waiting items. The separate tests cover what a row
 * cannot express: repeated planning of one input, files that vanish after the scan, notes alone,
 * name clashes in small and large folders, and a very deep tree on a small stack. The ordering
 * within a case matters, since the changes must come before the scan and the scan before the plan.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/plan/hex_id.h"
#include "engine/plan/plan.h"
#include "engine/plan/test_world.h"

namespace corvessa::engine::plan {
namespace {

using events::RestrictedAction;
using protocol::ReadOnlyReason;
using protocol::Revision;
using test_world::hash_of;
using test_world::id;
using test_world::path;
using test_world::World;

// The revision expected in each if_match and Overwrite below, so the synchronised state a World
// builds must carry the same one.
const Revision r1("r1");
const Revision r2("r2");
const protocol::NodeId root_id("root");

// The name is derived from the node id alone, so a row can predict it, and two items that step
// aside in the same folder get names of their own.
std::string move_name(std::string_view node) { return ".~sync-mv-" + hex_id(node); }

// An item's id is the path it was created at and stays the same after a move, which is why node
// and at are separate arguments even where a row passes the same text twice.
Action trash(std::string_view node, std::string_view at, const Revision& rev = r1) {
  return Action::RemoteTrash{.node = id(node), .if_match = rev, .path = path(at)};
}
Action forget_base(std::string_view node) { return Action::ForgetBase{.node = id(node)}; }
// The path in to and the pair new_parent and new_name can disagree. When a steps aside, to is the
// temporary name, while the pair still gives the server's place for it: parent a/b, name a.
Action local_move(std::string_view node, std::string_view from, std::string_view to,
                  const protocol::NodeId& parent, std::string name) {
  return Action::LocalMove{.node = id(node),
                           .from = path(from),
                           .to = path(to),
                           .new_parent = parent,
                           .new_name = std::move(name)};
}
// The from path is where the item is now on the disk, not where the server has it: after a/f is
// renamed to a/g, the node is a/f, from is a/g and the new name is g.
Action remote_move(std::string_view node, std::string_view from, std::string name,
                   std::optional<protocol::NodeId> parent = std::nullopt,
                   const Revision& rev = r1) {
  return Action::RemoteMove{.node = id(node),
                            .if_match = rev,
                            .from = path(from),
                            .new_name = std::move(name),
                            .new_parent = std::move(parent)};
}

// A server name too long for the disk: the item is hidden locally.
const std::string kUnsyncableName(300, 'x');
// The first number of the issue is the length of kUnsyncableName, so the two must change together.
Note unsyncable_note() {
  return Note::Unsyncable{.remote_path = "/" + kUnsyncableName,
                          .remote_parent_id = root_id,
                          .issue = platform::NameIssue::NameTooLong{300, 255}};
}

// One case of the planner: a synchronised state, changes on either side,
// rights and flags, and the plan it must give.
struct Row {
  std::string name;
  // Runs on a new World, so it has to build the synchronised state first and then make the changes
  // the case is about.
  std::function<void(World&)> arrange;
  // Given the world, since uploads carry the metadata the scan saw.
  std::function<std::vector<Action>(const World&)> actions;
  // A row that leaves this or waiting out still checks them: the defaults demand that the plan has
  // no notes and that nothing waits.
  std::vector<Note> notes = {};
  std::uint64_t waiting = 0;
  // Adjusts the input just before planning, for rights and limits that are not part of the world
  // itself.
  std::function<void(PlanInput&)> flags = {};
};

std::vector<Action> no_actions(const World&) { return {}; }

const std::vector<Row>& rows() {
  // Built on the first call, when a test is already running, so the rows can use constants such as
  // root_id and helpers from other files without depending on the order of static initialisation.
  // Designated initialisers must follow the order of the fields in Row: name, arrange, actions,
  // notes, waiting, flags.
  static const std::vector<Row> table = {
      // The content of a file in place.
      {.name = "unchanged on both sides",
       .arrange = [](World& w) { w.file("f", "uno"); },
       .actions = none},
      {.name = "changed on the server only",
       .arrange =
           [](World& w) {
             // The expected download carries the hash of uno, the content both sides had before
             // the edit, and not that of the new content due.
             w.file("f", "uno");
             w.remote_edit("f", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{
                 Action::Download{.node = id("f"), .path = path("f"), .replace = hash_of("uno")}};
           }},
      {.name = "changed locally only",
       .arrange =
           [](World& w) {
             // The upload replaces a known node, so it names the id and the revision it is based
             // on, while its hash is that of the new content tre. Compare the hard link row, where
             // a new file goes up without an overwrite.
             w.file("f", "uno");
             w.write("f", "tre");
           },
       .actions =
           [](const World& w) {
             return std::vector<Action>{Action::Upload{.path = path("f"),
                                                       .overwrite = Overwrite{id("f"), r1},
                                                       .hash = hash_of("tre"),
                                                       .meta = w.meta("f")}};
           }},
      {.name = "changed on both sides alike",
       .arrange =
           [](World& w) {
             // Both sides went from uno to due on their own. Equal hashes leave nothing to
             // transfer, so only the base has to learn the new content.
             w.file("f", "uno");
             w.write("f", "due");
             w.remote_edit("f", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{
                 Action::UpdateBase{.node = id("f"), .idx = 0, .hash = hash_of("due")}};
           }},
      {.name = "changed on both sides differently",
       .arrange =
           [](World& w) {
             // Three different contents are needed here: with locale and remoto equal this would
             // be the row above, and with one of them still uno it would be a plain upload or
             // download.
             w.file("f", "uno");
             w.write("f", "locale");
             w.remote_edit("f", "remoto");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{Action::ConflictCopy{.node = id("f"), .path = path("f")}};
           }},

      // Matching.
      {.name = "a local rename follows the file identity",
       .arrange =
           [](World& w) {
             // The content is unchanged and the file keeps its identity on the disk, so one rename
             // is expected on the server instead of a trash and an upload.
             w.folder("a");
             w.file("a/f", "uno");
             w.rename("a/f", "a/g");
           },
       .actions = [](const World&) { return std::vector<Action>{remote_move("a/f", "a/g", "g")}; }},
      {.name = "a hard link never carries the identity away",
       .arrange =
           [](World& w) {
             // Both names now share one identity, and e sorts before f. A match by identity that
             // simply took the first name would see a rename from f to e; the base name still
             // exists, so f must stay matched to itself.
             w.file("f", "uno");
             w.link("f", "e");
           },
       // The second name is a new file of its own.
       .actions =
           [](const World& w) {
             return std::vector<Action>{
                 Action::Upload{.path = path("e"), .hash = hash_of("uno"), .meta = w.meta("e")}};
           }},
      {.name = "a file replaced by a folder is a deletion of the file",
       .arrange =
           [](World& w) {
             // The path is the same on both sides but the kind is not, so the folder must not be
             // matched to the file's node and taken for an edit of it.
             w.file("f", "uno");
             w.remove("f");
             w.mkdir("f");
           },
       .actions = [](const World&) { return std::vector<Action>{trash("f", "f")}; },
       // The folder goes up once the file is gone from its place.
       .waiting = 1},

      // Local deletions.
      {.name = "a file deleted locally goes to the server's trash",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.remove("f");
           },
       .actions = [](const World&) { return std::vector<Action>{trash("f", "f")}; }},
      {.name = "a file deleted locally but changed on the server is forgotten",
       .arrange =
           [](World& w) {
             // Trashing f would throw away the server's new content due, which this side has not
             // had yet. Dropping the base row leaves the node looking like one that exists on the
             // server only.
             w.file("f", "uno");
             w.remove("f");
             w.remote_edit("f", "due");
           },
       .actions = [](const World&) { return std::vector<Action>{forget_base("f")}; }},
      {.name = "a folder deleted locally goes to the trash deepest first",
       .arrange =
           [](World& w) {
             // Each folder comes after everything inside it, with siblings in name order: a/b/f,
             // a/b, a/g, a. The vectors are compared in order, so a plan that trashed a first
             // would fail.
             w.folder("a");
             w.folder("a/b");
             w.file("a/b/f", "uno");
             w.file("a/g", "due");
             w.remove("a");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{trash("a/b/f", "a/b/f"), trash("a/b", "a/b"),
                                        trash("a/g", "a/g"), trash("a", "a")};
           }},
      {.name = "a folder deleted locally that gained a server child is forgotten",
       .arrange =
           [](World& w) {
             // The node n is new on the server and sits inside a, so trashing a would take it
             // along. The plan therefore holds no trash at all.
             w.folder("a");
             w.remote_file("n", "a", "nuovo", "tre");
             w.remove("a");
           },
       .actions = [](const World&) { return std::vector<Action>{forget_base("a")}; },
       // The new file has no place until the folder comes down again.
       .waiting = 1},
      {.name = "a deletion under a folder the scan could not read waits",
       .arrange =
           [](World& w) {
             // A folder that cannot be read says nothing about its contents, so the absence of a/f
             // from the scan is no proof of a deletion. It counts as the one waiting item.
             w.folder("a");
             w.file("a/f", "uno");
             w.unreadable("a");
           },
       .actions = no_actions,
       .waiting = 1},
      {.name = "a folder moved into one the scan could not read waits with its files",
       .arrange =
           [](World& w) {
             // The scan finds a neither at its old place nor inside x, which it could not read.
             // The two waiting items are a and a/f; x itself is not counted.
             w.folder("a");
             w.file("a/f", "uno");
             w.folder("x");
             w.rename("a", "x/a");
             w.unreadable("x");
           },
       .actions = no_actions,
       .waiting = 2},
      {.name = "a deletion beside a symbolic link still goes to the trash",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.file("g", "due");
             // ASSERT_EQ needs a function that returns void, which this lambda is. A failure
             // leaves only the lambda, and the table loop goes on to plan the world as it then
             // stands.
             ASSERT_EQ(::symlink("g", w.state.dir.at("l").c_str()), 0);
             w.remove("f");
           },
       .actions = [](const World&) { return std::vector<Action>{trash("f", "f")}; }},
      {.name = "a deletion without the delete right is reported at its top and comes back",
       .arrange =
           [](World& w) {
             // One note for a covers the whole subtree, while the base rows are forgotten one by
             // one. They come parent first, a before a/f, the reverse of the order for trashing.
             w.folder("a");
             w.file("a/f", "uno");
             w.remove("a");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{forget_base("a"), forget_base("a/f")};
           },
       .notes = {Note::Restricted{"a", RestrictedAction::kDelete}},
       .flags = [](PlanInput& in) { in.can_delete = false; }},
      {.name = "a deletion of a read-only file is reported and comes back",
       .arrange =
           [](World& w) {
             // The hold is set on the server's row alone. It blocks this one item, so the note is
             // ReadOnly with the item's own reason, and not the Restricted note given when the
             // delete right is missing.
             w.file("f", "uno");
             w.remote("f").read_only = ReadOnlyReason::kRetention;
             w.remove("f");
           },
       .actions = [](const World&) { return std::vector<Action>{forget_base("f")}; },
       .notes = {Note::ReadOnly{"f", ReadOnlyReason::kRetention}}},

      // Moves on the server.
      {.name = "a remote move into another folder is followed locally",
       .arrange =
           [](World& w) {
             // The move keeps the id a/f although the item ends up at b/g, and the new parent is
             // given by the id of b.
             w.folder("a");
             w.folder("b");
             w.file("a/f", "uno");
             w.remote_move("a/f", "b", "g");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{local_move("a/f", "a/f", "b/g", id("b"), "g")};
           }},
      {.name = "a remote rename is followed locally",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.remote_move("f", "", "g");
           },
       .actions =
           [](const World&) { return std::vector<Action>{local_move("f", "f", "g", root_id, "g")}; }},
      {.name = "a remote move into its own local subtree steps aside first",
       .arrange =
           [](World& w) {
             // On the server b now sits in the root with a inside it. Locally a cannot be moved
             // into a/b, since that is its own child, so a first goes to a temporary name in the
             // root and b is then moved out.
             w.folder("a");
             w.folder("a/b");
             w.remote_move("a/b", "", "b");
             w.remote_move("a", "a/b", "a");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{local_move("a", "a", move_name("a"), id("a/b"), "a"),
                                        local_move("a/b", "a/b", "b", root_id, "b")};
           }},

      // Moves on the local side.
      {.name = "swapped names go through temporary names on the server",
       .arrange =
           [](World& w) {
             // After the three renames node x is at y and node y is at x. Neither can take its
             // final name while the other still holds it on the server, so this plan contains only
             // the steps to temporary names. Node y comes first because its local path is now x.
             w.file("x", "uno");
             w.file("y", "due");
             w.rename("x", "t");
             w.rename("y", "x");
             w.rename("t", "y");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{remote_move("y", "x", move_name("y"), root_id),
                                        remote_move("x", "y", move_name("x"), root_id)};
           }},
      {.name = "a folder moved into its own sub-folder is moved back",
       .arrange =
           [](World& w) {
             // The two renames turn a/b into b/a. The server still has b below a, so a cannot go
             // under b there, and the plan puts a back in the root locally.
             w.folder("a");
             w.folder("a/b");
             w.rename("a/b", "b");
             w.rename("a", "b/a");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{remote_move("a/b", "b", "b"),
                                        local_move("a", "b/a", "a", root_id, "a")};
           }},
      // A move the server cannot follow leaves the server copy where it is.
      {.name = "a folder moved below the depth limit is reported and waits",
       .arrange =
           [](World& w) {
             // The new place x/y/a has three components against a limit of two. Both a and the
             // file inside it wait, which makes two.
             w.folder("x");
             w.folder("x/y");
             w.folder("a");
             w.file("a/f", "uno");
             w.rename("a", "x/y/a");
           },
       .actions = no_actions,
       .notes = {Note::TooDeep{"x/y/a"}, Note::TooDeep{"x/y/a"}},
       .waiting = 2,
       .flags = [](PlanInput& in) { in.max_depth = 2; }},
      {.name = "a file moved into a new folder that clashes on the server waits",
       .arrange =
           [](World& w) {
             // Report and report differ only in case, which clashes on the server. The new folder
             // gets the note and no place there, so f has no parent to move to and is the one
             // waiting item.
             w.folder("Report");
             w.file("f", "uno");
             w.mkdir("report");
             w.rename("f", "report/f");
           },
       .actions = no_actions,
       .notes = {Note::NameConflict{"report"}},
       .waiting = 1},
      {.name = "a folder moved into a new folder that clashes on the server waits with its files",
       .arrange =
           [](World& w) {
             // Here the moved item is a folder: a, a/f and a/g wait, which makes three. The
             // clashing folder is reported but not counted.
             w.folder("Report");
             w.folder("a");
             w.file("a/f", "uno");
             w.file("a/g", "due");
             w.mkdir("report");
             w.rename("a", "report/a");
           },
       .actions = no_actions,
       .notes = {Note::NameConflict{"report"}},
       .waiting = 3},
      {.name = "a local move without the move right is moved back and reported",
       .arrange =
           [](World& w) {
             // The note names a/f, the place the item belongs to and returns to, and not b/f where
             // the user put it.
             w.folder("a");
             w.folder("b");
             w.file("a/f", "uno");
             w.rename("a/f", "b/f");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{local_move("a/f", "b/f", "a/f", id("a"), "f")};
           },
       .notes = {Note::Restricted{"a/f", RestrictedAction::kMove}},
       .flags = [](PlanInput& in) { in.can_move = false; }},
      {.name = "a local rename to a name the server refuses is reported and not sent",
       .arrange =
           [](World& w) {
             // The literal is a single name of three characters with a backslash in the middle. A
             // POSIX disk accepts it, so the rename succeeds locally and the refusal has to come
             // from the planner.
             w.file("f", "uno");
             w.rename("f", "a\\b");
           },
       .actions = no_actions,
       .notes = {Note::NameRefused{"a\\b"}}},
      {.name = "a hidden item renamed locally to a name the server refuses is not sent",
       .arrange =
           [](World& w) {
             // The item has two independent problems, a server name that does not fit the disk and
             // a local name that does not fit the server. Both are reported, the server's first.
             w.file("f", "uno");
             w.remote("f").name = kUnsyncableName;
             w.rename("f", "a\\b");
           },
       .actions = no_actions,
       .notes = {unsyncable_note(), Note::NameRefused{"a\\b"}}},
      {.name = "a hidden item renamed locally to a name the server refused is not sent again",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.remote("f").name = kUnsyncableName;
             w.rename("f", "g");
             // The held entry is keyed by the new local path and carries the hash of the file's
             // unchanged content. With it in place the rename to g is neither sent nor reported
             // again, and only the note about the server's name remains.
             w.state.held["g"] = model::Held{.sha256 = hash_of("uno"), .reason = "invalid_name"};
           },
       .actions = no_actions,
       .notes = {unsyncable_note()}},

      // Read-only items.
      {.name = "a local edit of a read-only file becomes a conflict copy",
       .arrange =
           [](World& w) {
             // The server's content did not change, so without the hold this would be an ordinary
             // upload. The reason is carried in the action as well as in the note.
             w.file("f", "uno");
             w.remote("f").read_only = ReadOnlyReason::kLegalHold;
             w.write("f", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{Action::ConflictCopy{
                 .node = id("f"), .path = path("f"), .readonly = ReadOnlyReason::kLegalHold}};
           },
       .notes = {Note::ReadOnly{"f", ReadOnlyReason::kLegalHold}}},
      {.name = "a local edit without the write right becomes a conflict copy",
       .arrange =
           [](World& w) {
             // The missing right applies to the whole input and not to the item. The action
             // therefore gives kPermission as its reason, and the note is Restricted instead of
             // ReadOnly.
             w.file("f", "uno");
             w.write("f", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{Action::ConflictCopy{
                 .node = id("f"), .path = path("f"), .readonly = ReadOnlyReason::kPermission}};
           },
       .notes = {Note::Restricted{"f", RestrictedAction::kWrite}},
       .flags = [](PlanInput& in) { in.can_write = false; }},
  };
  return table;
}

TEST(Planner, Table) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    World world;
    row.arrange(world);
    const PlanOutput out = world.plan(row.flags);
    // The expected list is built only after the plan has run: no row scans by itself, and the
    // metadata of an upload is what the scan saw. EXPECT lets the remaining rows run after a
    // failure.
    EXPECT_EQ(out.actions, row.actions(world));
    EXPECT_EQ(out.notes, row.notes);
    EXPECT_EQ(out.waiting, row.waiting);
  }
}

TEST(Planner, SameInputGivesTheSamePlan) {
  World world;
  world.folder("a");
  world.file("a/f", "uno");
  world.file("g", "due");
  world.file("h", "tre");
  world.rename("a/f", "f");
  world.remove("g");
  world.write("h", "quattro");
  // The input is taken from the state directly here, so the changes on the disk have to be scanned
  // into it first.
  world.scan();
  const PlanInput input = world.state.input();
  const PlanOutput first = plan(input);
  const PlanOutput second = plan(input);
  EXPECT_EQ(first.actions, second.actions);
  EXPECT_EQ(first.notes, second.notes);
  EXPECT_EQ(first.moved, second.moved);
  EXPECT_EQ(first.matched, second.matched);
  // One action each for the move of a/f, the deletion of g and the edit of h. Without this check
  // two empty plans would pass as equal.
  EXPECT_EQ(first.actions.size(), 3u);
}

// A file whose stat still matches base is trusted without being read, except
// in the daily pass: gone after the scan, reading it would fail.
TEST(Planner, ReadsNoFileWhoseStatIsUnchanged) {
  for (const bool daily : {false, true}) {
    SCOPED_TRACE(daily ? "daily" : "ordinary");
    World world;
    world.file("f", "uno");
    world.scan();
    // The state still lists f with its old stat, so only an attempt to read the file can notice
    // that it is gone.
    world.remove("f");
    PlanInput input = world.state.input();
    input.daily = daily;
    const PlanOutput out = plan(input);
    EXPECT_TRUE(out.actions.empty());
    // The failed read in the daily pass makes the file wait. It must not turn into a deletion,
    // which is why the actions stay empty in both passes.
    EXPECT_EQ(out.waiting, daily ? 1u : 0u);
  }
}

}  // namespace
}  // namespace corvessa::engine::plan

namespace corvessa::engine::plan {
namespace {

using platform::NameIssue;

// What the visibility walk shows through the notes of one pass.
TEST(Planner, VisibilityVerdictsReachTheNotes) {
  // The row lambdas capture this string by reference, so the table has to stay local to the test;
  // made static, it would keep references to a string that is gone.
  const std::string too_long(300, 'x');
  struct VisRow {
    std::string name;
    std::function<void(World&)> arrange;
    std::vector<Note> notes;
  };
  const std::vector<VisRow> rows = {
      {.name = "a new remote name the disk cannot hold",
       .arrange = [&](World& w) { w.remote_file("n", "", too_long, "uno"); },
       .notes = {Note::Unsyncable{.remote_path = "/" + too_long,
                                  .remote_parent_id = root_id,
                                  .issue = NameIssue::NameTooLong{300, 255}}}},
      {.name = "an excluded folder hides its whole subtree",
       .arrange =
           [&](World& w) {
             // The name of n alone would give an Unsyncable note, as in the row above. The empty
             // list shows that nothing below the excluded folder is reported.
             w.state.exclusions = Exclusions({"a/"});
             w.folder("a");
             w.remote_file("n", "a", too_long, "uno");
           },
       .notes = {}},
      {.name = "of two names one local name holds, the one already there wins",
       .arrange =
           [&](World& w) {
             // Under the Windows rules the two names are one. The newcomer has the id 0, which
             // sorts before report.txt, so a winner picked by the order of ids would be the wrong
             // one.
             w.state.rules = platform::StandardRules(platform::PlatformProfile::kWindows);
             w.file("report.txt", "uno");
             w.remote_file("0", "", "Report.txt", "due");
           },
       .notes = {Note::Unsyncable{.remote_path = "/Report.txt",
                                  .remote_parent_id = root_id,
                                  .issue = NameIssue::Collision{"report.txt"}}}},
      {.name = "a synchronised file renamed on the server to an ignored name",
       .arrange =
           [&](World& w) {
             // The row sets no exclusions, so f.tmp is ignored by default. The file was
             // synchronised before, hence a note with the old and the new name instead of silence.
             w.file("f", "uno");
             w.remote_move("f", "", "f.tmp");
           },
       .notes = {Note::RenamedToExcluded{"f", "f.tmp"}}},
  };
  for (const VisRow& row : rows) {
    SCOPED_TRACE(row.name);
    World world;
    row.arrange(world);
    EXPECT_EQ(world.plan().notes, row.notes);
  }
}

// A rename onto a sibling's server name is set aside locally, whether the
// folder is small or large enough for its keys to be indexed.
TEST(Planner, ClashOnTheServerSetsTheRenamedItemAside) {
  for (const int siblings : {3, 40}) {
    SCOPED_TRACE(siblings);
    World world;
    world.folder("a");
    // Three siblings are the fewest that include both c1, which is renamed, and c2, which it
    // clashes with.
    for (int i = 0; i < siblings; ++i) world.file("a/c" + std::to_string(i), "x");
    // The disk now holds both a/c2 and a/C2, so the test directory must be on a case-sensitive
    // file system.
    world.rename("a/c1", "a/C2");
    const PlanOutput out = world.plan();
    // The checks below index the list and follow the pointer, so these two must stop the test. A
    // single action also shows that no rename is sent to the server.
    ASSERT_EQ(out.actions.size(), 1u);
    const auto* move = out.actions[0].get_if<Action::LocalMove>();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->node, id("a/c1"));
    EXPECT_EQ(move->from, path("a/C2"));
    EXPECT_EQ(move->to.parent(), path("a"));
    EXPECT_TRUE(move->to.components().back().starts_with("C2 ("));
    // The server's name is unchanged by the local step, so the item is still c1 there while its
    // local name begins with C2.
    EXPECT_EQ(move->new_name, "c1");
  }
}

// Accents and case fold away on the server: a plain name clashes with an
// accented sibling in a small folder and in an indexed one.
TEST(Planner, ClashOnTheServerFoldsAccents) {
  for (const int siblings : {3, 40}) {
    SCOPED_TRACE(siblings);
    World world;
    world.folder("a");
    for (int i = 0; i < siblings; ++i) world.file("a/c" + std::to_string(i), "x");
    // The escape is the single composed character for e with an acute accent. Folding turns this
    // name and CAFE into the same key, cafe, though the two differ on the disk.
    world.file("a/caf\u00e9", "x");
    world.rename("a/c1", "a/CAFE");
    const PlanOutput out = world.plan();
    ASSERT_EQ(out.actions.size(), 1u);
    const auto* move = out.actions[0].get_if<Action::LocalMove>();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->node, id("a/c1"));
    EXPECT_EQ(move->from, path("a/CAFE"));
    EXPECT_TRUE(move->to.components().back().starts_with("CAFE ("));
  }
}

// A folder chain far deeper than the call stack allows, deleted locally,
// is decided without recursion: run on a small stack.
TEST(Planner, DeepTreesNeedNoDeepStack) {
  constexpr int kDepth = 1000;
  // Filled by hand with base and remote rows and no local entries, so the whole chain looks
  // deleted locally without a real tree of that depth on the disk.
  PlanState state;
  // Spelled like root_id, so that d0 hangs from the root and the chain is connected.
  std::string parent = "root";
  std::string node;
  for (int depth = 0; depth < kDepth; ++depth) {
    node = "d" + std::to_string(depth);
    // Depths 0 to 998 are folders, and depth 999, the last, is the file.
    const auto kind = depth + 1 == kDepth ? protocol::NodeKind::kFile : protocol::NodeKind::kFolder;
    state.base.emplace(id(node), model::BaseRow{.node_id = id(node),
                                                .parent_id = id(parent),
                                                .name = "n",
                                                .local_name = "n",
                                                .kind = kind,
                                                .revision = r1});
    state.remote.emplace(id(node), model::RemoteRow{.node_id = id(node),
                                                    .parent_id = id(parent),
                                                    .name = "n",
                                                    .kind = kind,
                                                    .revision = r1,
                                                    .downloadable = true});
    parent = node;
  }
  // Changed on the server: the file is forgotten, and so is every folder.
  state.remote.at(id(node)).sha256 = hash_of("nuovo");

  PlanOutput out;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB shared among 1000 levels leaves about 262 bytes for each, too little for a planner
  // that called itself once per level.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  // A thread function gets a single pointer, so input and result travel together. Both live on
  // this test's stack, and the thread must be joined before they go out of scope.
  struct Job {
    const PlanState* state;
    PlanOutput* out;
  } job{&state, &out};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* job = static_cast<Job*>(arg);
                  *job->out = plan(job->state->input());
                  return nullptr;
                },
                &job),
            0);
  // Only after the join may out be read here, since the other thread writes it without a lock.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // One action for each node: 999 folders and the file. A trash for any folder would take the
  // changed file with it.
  ASSERT_EQ(out.actions.size(), static_cast<std::size_t>(kDepth));
  for (const Action& action : out.actions) EXPECT_TRUE(action.is<Action::ForgetBase>());
}

}  // namespace
}  // namespace corvessa::engine::plan
