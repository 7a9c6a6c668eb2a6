/*
 * Runs the planner over small made-up worlds and compares the plan with the one expected for local
 * items that no known node claims. The table holds the plain cases: a row arranges a World, the
 * World is planned, and only then are the expected actions built, because they take positions and
 * metadata from the scan. Two further tests pair clashing names under varying folding, platform
 * profiles and folder sizes, through one shared helper. The last two take files away after the
 * scan, to see what the planner does when a hash cannot be read or was read beforehand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plan/hash_ahead.h"
#include "engine/plan/hex_id.h"
#include "engine/plan/nodes.h"
#include "engine/plan/plan.h"
#include "engine/plan/test_world.h"

// Local items that no known node claims.
namespace corvessa::engine::plan {
namespace {

using protocol::Revision;
using test_world::actions_text;
using test_world::hash_of;
using test_world::id;
using test_world::path;
using test_world::World;

// Expected moves name this id as the new parent, so it has to equal the id of the top folder in
// the World.
const protocol::NodeId root("root");

// The position of the item in the scan the plan was made from.
std::size_t idx(const World& w, std::string_view at) {
  // Needs a world already scanned. The position is looked up rather than written into the rows,
  // since it can shift when other files stand beside the item.
  const auto& items = w.state.scan.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].path == path(at)) return i;
  }
  // The failure does not end the test, and 0 is returned only to have a value: a comparison that
  // follows may then fail as well, on the wrong item.
  ADD_FAILURE() << "not scanned: " << at;
  return 0;
}

// `overwrite` is left unset, as upload_new_file sends a new file with no revision to replace.
Action upload(const World& w, std::string_view at, std::string_view content) {
  return Action::Upload{.path = path(at), .hash = hash_of(content), .meta = w.meta(at)};
}
Action aside(std::string_view at, bool is_dir = false) {
  return Action::ConflictCopy{.path = path(at), .is_dir = is_dir};
}
// A folder is adopted without a hash, a file with the one that was compared to the server's, so
// `hash` is left out for folders only.
Action adopt(std::string_view node, std::size_t idx,
             std::optional<protocol::ContentHash> hash = std::nullopt) {
  return Action::UpdateBase{.node = id(node), .idx = idx, .hash = std::move(hash)};
}
// The server item steps aside under its temporary name, in its own folder.
Action step_aside(std::string_view node, std::string_view from) {
  // Mirrors free_server_name: the revision is the one in the server row, the parent is the one in
  // the base row, and the new name is built from the node's id, not from its present name.
  return Action::RemoteMove{.node = id(node),
                            .if_match = Revision("r1"),
                            .from = path(from),
                            .new_name = ".~sync-mv-" + hex_id(node),
                            .new_parent = root};
}

struct NewLocalRow {
  std::string name;
  std::function<void(World&)> arrange;
  // Given the world, since uploads carry what the scan saw.
  std::function<std::vector<Action>(const World&)> actions;
  // A row that leaves this out still checks it: no note may appear. Order and repeats count too,
  // as whole vectors are compared.
  std::vector<Note> notes = {};
  // The number of items put off to a later pass. Skipped items are not in it, which is how a row
  // tells D::Wait from D::Skip when both give no action.
  std::uint64_t waiting = 0;
  // Changes the input just before planning, for settings such as `can_write` that are not part of
  // what the row arranges.
  std::function<void(PlanInput&)> flags = {};
};

std::vector<Action> none(const World&) { return {}; }

TEST(NewLocal, Table) {
  const std::vector<NewLocalRow> rows = {
      {.name = "a new folder and its file go up, the folder first",
       .arrange =
           [](World& w) {
             // "d" has no node yet, so the file's parent has no slot and no server name clash is
             // looked for. The file comes out as a NewFile and its upload has to follow the
             // creation of "d".
             w.mkdir("d");
             w.write("d/f", "uno");
           },
       .actions =
           [](const World& w) {
             return std::vector<Action>{Action::RemoteMkdir{path("d")}, upload(w, "d/f", "uno")};
           }},
      {.name = "a temporary name left by a move cut short is set aside",
       .arrange = [](World& w) { w.write(".~sync-mv-6162", "uno"); },
       .actions = [](const World&) { return std::vector<Action>{aside(".~sync-mv-6162")}; }},
      {.name = "a new folder beyond the depth limit is reported with all inside it",
       .arrange =
           [](World& w) {
             // With a limit of 1, "a" fits and "a/b" does not. For "a/b/f" too_deep names the same
             // folder "a/b", so the note comes twice, once for each item left out.
             w.mkdir("a");
             w.mkdir("a/b");
             w.write("a/b/f", "uno");
           },
       .actions = [](const World&) { return std::vector<Action>{Action::RemoteMkdir{path("a")}}; },
       .notes = {Note::TooDeep{"a/b"}, Note::TooDeep{"a/b"}},
       .flags = [](PlanInput& in) { in.max_depth = 1; }},
      {.name = "a held folder and what it holds stay put",
       .arrange =
           [](World& w) {
             // The held row has no hash, since it stands for a folder. The file inside is skipped
             // because of the folder above it, and neither item is reported or counted as waiting.
             w.mkdir("n");
             w.write("n/f", "uno");
             w.state.held["n"] = model::Held{.reason = "invalid_name"};
           },
       .actions = none},
      {.name = "a new folder that is a synchronised folder's name on the server is reported",
       .arrange =
           [](World& w) {
             // "Report" is not moving away, so its name cannot be freed. Only the folder gets a
             // note: the file inside is skipped silently by under_server_name_clash, or there
             // would be two notes.
             w.folder("Report");
             w.mkdir("report");
             w.write("report/f", "uno");
           },
       .actions = none,
       .notes = {Note::NameConflict{"report"}}},
      {.name = "an upload or folder creation still in the journal waits",
       .arrange =
           [](World& w) {
             // "f" is recognised by its path and "g" by its file id, so each of the two journal
             // checks is needed for the count of 2.
             w.write("f", "uno");
             w.write("g", "due");
             w.state.journal_paths.insert("f");
             w.state.journal_file_ids.insert(w.meta("g").file_id);
           },
       .actions = none,
       .waiting = 2},

      // Adoption of what a download placed.
      {.name = "a placed file renamed before its row was written is adopted where it is",
       .arrange =
           [](World& w) {
             // The file id leads from "b.txt" to node "n" although the server's name is "a.txt".
             // Once adopted, the node is skipped by decide_new_remote, so no second copy is
             // downloaded to "a.txt".
             w.remote_file("n", "", "a.txt", "uno");
             w.write("b.txt", "uno");
             w.state.placements[w.meta("b.txt").file_id] = id("n");
           },
       .actions =
           [](const World& w) {
             return std::vector<Action>{adopt("n", idx(w, "b.txt"), hash_of("uno"))};
           }},
      {.name = "a placed file edited since is set aside, the server's comes down later",
       .arrange =
           [](World& w) {
             // The hashes differ, so the placement is not honoured and the item falls through to
             // the comparison by place. The download is not counted as waiting either: the place
             // is taken by an item without a slot, which makes decide_new_remote skip the node.
             w.remote_file("n", "", "a.txt", "uno");
             w.write("a.txt", "modificato");
             w.state.placements[w.meta("a.txt").file_id] = id("n");
           },
       .actions = [](const World&) { return std::vector<Action>{aside("a.txt")}; }},

      // New on both sides at one place.
      {.name = "the same content new on both sides is adopted",
       .arrange =
           [](World& w) {
             // There is no placement here, so the match comes from the place and the equal hash
             // alone.
             w.remote_file("n", "", "a.txt", "uno");
             w.write("a.txt", "uno");
           },
       .actions =
           [](const World& w) {
             return std::vector<Action>{adopt("n", idx(w, "a.txt"), hash_of("uno"))};
           }},
      {.name = "different content new on both sides gives a conflict copy",
       .arrange =
           [](World& w) {
             w.remote_file("n", "", "a.txt", "uno");
             w.write("a.txt", "due");
           },
       .actions = [](const World&) { return std::vector<Action>{aside("a.txt")}; }},
      {.name = "a folder new on both sides is one folder",
       .arrange =
           [](World& w) {
             w.remote_folder("d", "", "docs");
             w.mkdir("docs");
           },
       .actions = [](const World& w) { return std::vector<Action>{adopt("d", idx(w, "docs"))}; }},
      {.name = "a local folder where the server has a file is set aside",
       .arrange =
           [](World& w) {
             // Differing kinds are settled before any hash is asked for, and the copy has to carry
             // `is_dir`.
             w.remote_file("n", "", "x", "uno");
             w.mkdir("x");
           },
       .actions = [](const World&) { return std::vector<Action>{aside("x", /*is_dir=*/true)}; }},
      {.name = "a name in another composition is the same place on the server",
       .arrange =
           [](World& w) {
             // The two spellings differ in bytes, yet the key used by new_remote_places has to
             // match them. The adopted position is that of the local spelling, which stays as it
             // is on disk.
             w.remote_file("n", "", "\xc3\xa9.txt", "uno");
             w.write("e\xcc\x81.txt", "uno");
           },
       .actions =
           [](const World& w) {
             return std::vector<Action>{adopt("n", idx(w, "e\xcc\x81.txt"), hash_of("uno"))};
           }},

      // Where a synchronised node is going.
      {.name = "a new file where a synchronised file moves in this pass is set aside",
       .arrange =
           [](World& w) {
             // Deciding the node gives a LocalMove onto this very place, so the new file is set
             // aside. The order matters: the copy must come first, or the move would find "b.txt"
             // occupied.
             w.file("a.txt", "uno");
             w.remote_move("a.txt", "", "b.txt");
             w.write("b.txt", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{aside("b.txt"), Action::LocalMove{.node = id("a.txt"),
                                                                          .from = path("a.txt"),
                                                                          .to = path("b.txt"),
                                                                          .new_parent = root,
                                                                          .new_name = "b.txt"}};
           }},
      {.name = "a new folder where a synchronised folder stood, moved into it, frees the name",
       .arrange =
           [](World& w) {
             // A folder cannot be renamed into itself, hence the detour through "t". The old
             // folder cannot move on the server before the new "a" exists there, and the new one
             // cannot be created while the old holds the name. Renaming the old one on the server
             // breaks the circle.
             w.folder("a");
             w.rename("a", "t");
             w.mkdir("a");
             w.rename("t", "a/a");
           },
       .actions = [](const World&) { return std::vector<Action>{step_aside("a", "a/a")}; },
       // The old folder moves in, and the new one goes up, in later passes.
       .waiting = 1},
      {.name = "a new folder taking a name the server folds together frees it the same way",
       .arrange =
           [](World& w) {
             // The two names differ in case only, but the new folder is again an ancestor of the
             // one that gives way, which free_server_name requires before it renames anything.
             w.folder("Report");
             w.mkdir("report");
             w.rename("Report", "report/Report");
           },
       .actions =
           [](const World&) { return std::vector<Action>{step_aside("Report", "report/Report")}; },
       .waiting = 1},

      // Rights and names.
      {.name = "without the write right new items are set aside, unless their folder is new",
       .arrange =
           [](World& w) {
             // "f" and "n" sit in a folder the server knows and are set aside. "n/g" has a parent
             // without a slot and is skipped, since it travels with "n"; a copy of its own would
             // split it from its folder.
             w.write("f", "uno");
             w.mkdir("n");
             w.write("n/g", "due");
           },
       .actions =
           [](const World&) {
             return std::vector<Action>{aside("f"), aside("n", /*is_dir=*/true)};
           },
       .flags = [](PlanInput& in) { in.can_write = false; }},
      {.name = "a new file where the server has an item this computer leaves out is set aside",
       .arrange =
           [](World& w) {
             // The node is not synchronised, so it is no reason for a NameConflict note. The clash
             // travels in NewFile::hidden_clash, and upload_new_file turns it into a copy once the
             // hash is read and no held row matches.
             w.remote_file("n", "", "x.txt", "uno");
             w.remote("n").downloadable = false;
             w.write("x.txt", "due");
           },
       .actions = [](const World&) { return std::vector<Action>{aside("x.txt")}; }},
      {.name = "a name the server refuses is reported and not sent",
       .arrange = [](World& w) { w.write("a\\b", "uno"); },
       .actions = none,
       .notes = {Note::NameRefused{"a\\b"}}},
      {.name = "of two new names that are one on the server the first goes up",
       .arrange =
           [](World& w) {
             // Upper case sorts before lower case in bytes, so "Nota.txt" is the first of the
             // pair.
             w.write("Nota.txt", "uno");
             w.write("nota.txt", "due");
           },
       .actions = [](const World& w) { return std::vector<Action>{upload(w, "Nota.txt", "uno")}; },
       .notes = {Note::NameConflict{"nota.txt"}}},
      {.name = "a held sibling neither goes up nor keeps the other back",
       .arrange =
           [](World& w) {
             // The held hash is that of the present content, so earlier_sibling_clashes passes
             // over "Nota.txt" and lets "nota.txt" go up, without a note for either.
             w.write("Nota.txt", "uno");
             w.write("nota.txt", "due");
             w.state.held["Nota.txt"] = model::Held{.sha256 = hash_of("uno"), .reason = "rejected"};
           },
       .actions = [](const World& w) { return std::vector<Action>{upload(w, "nota.txt", "due")}; }},
  };
  // Beside synchronised files enough for the top folder's names to be
  // indexed, every row must plan as it does alone.
  for (const int siblings : {0, 40}) {
    for (const NewLocalRow& row : rows) {
      SCOPED_TRACE(::testing::Message() << siblings << " " << row.name);
      World world;
      for (int i = 0; i < siblings; ++i) world.file("accanto-" + std::to_string(i), "x");
      row.arrange(world);
      PlanOutput out = world.plan(row.flags);
      // Without the write right, the files beside are made read-only.
      std::erase_if(out.actions, [](const Action& action) {
        // Only the filler files are dropped by name, so an unexpected SetReadonly on an item of
        // the row itself still fails the comparison.
        const auto* readonly = action.get_if<Action::SetReadonly>();
        return readonly != nullptr && readonly->path.as_string().starts_with("accanto-");
      });
      // Must stay after the plan: idx searches the scan that the plan was made from.
      const std::vector<Action> expected = row.actions(world);
      EXPECT_EQ(out.actions, expected) << actions_text(out.actions);
      EXPECT_EQ(out.notes, row.notes);
      EXPECT_EQ(out.waiting, row.waiting);
    }
  }
}

// `added` written into folder "a" beside a synchronised `existing` and
// `siblings` other files: held back as a name conflict when the two clash,
// else sent up.
void expect_beside_synchronised(World& world, int siblings, const std::string& existing,
                                const std::string& added, bool fold, bool clashes) {
  // The caller sets any special rules on the world first, as it is filled and planned here.
  world.folder("a");
  for (int i = 0; i < siblings; ++i) world.file("a/c" + std::to_string(i), "x");
  world.file("a/" + existing, "x");
  const std::string at = "a/" + added;
  world.write(at, "uno");
  const PlanOutput out = world.plan([&](PlanInput& in) { in.fold_names = fold; });
  if (clashes) {
    EXPECT_EQ(out.actions, std::vector<Action>{}) << actions_text(out.actions);
    EXPECT_EQ(out.notes, std::vector<Note>{Note::NameConflict{at}});
  } else {
    EXPECT_EQ(out.actions, std::vector<Action>{upload(world, at, "uno")});
    EXPECT_EQ(out.notes, std::vector<Note>{});
  }
}

// Server keys come from a short path for ASCII names and from the whole
// Unicode one for the others: both must agree, in a small folder and in one
// large enough for its keys to be indexed, with names folded or not.
TEST(NewLocal, ServerNameClashesWithAndWithoutFolding) {
  const std::string e_acute = "\u00e9";
  const std::string e_decomposed = "e\u0301";
  // `folded` and `unfolded` say whether the pair clashes with `fold_names` on and off. Folding
  // ignores accents as well as case, so "cafe.txt" meets its accented form. The last pair differs
  // only in composition and therefore clashes either way.
  const struct {
    std::string existing, added;
    bool folded, unfolded;
  } cases[] = {
      {"Report.txt", "report.txt", true, false},
      {"Report.txt", "Rapport.txt", false, false},
      {"caf" + e_acute + ".txt", "CAF\u00c9.txt", true, false},
      {"caf" + e_acute + ".txt", "cafe.txt", true, false},
      {"cafe.txt", "caf" + e_decomposed + ".txt", true, false},
      {"caf" + e_decomposed + ".txt", "caf" + e_acute + ".txt", true, true},
  };
  for (const int siblings : {3, 40}) {
    for (const bool fold : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << siblings << " fold " << fold << " " << c.existing << " " << c.added);
        const std::string added = "a/" + c.added;
        const auto folding = [&](PlanInput& in) { in.fold_names = fold; };

        World world;
        expect_beside_synchronised(world, siblings, c.existing, c.added, fold,
                                   fold ? c.folded : c.unfolded);

        // Beside a new sibling: the first in path order goes up.
        World both;
        // A fresh world, for here neither of the two names may be synchronised: the clash has to
        // be found between new siblings instead of against a node.
        both.folder("a");
        for (int i = 0; i < siblings; ++i) both.file("a/c" + std::to_string(i), "x");
        const std::string existing = "a/" + c.existing;
        both.write(existing, "due");
        both.write(added, "uno");
        const PlanOutput two = both.plan(folding);
        const bool added_first = added < existing;
        if (fold ? c.folded : c.unfolded) {
          EXPECT_EQ(two.actions, std::vector<Action>{added_first ? upload(both, added, "uno")
                                                                 : upload(both, existing, "due")});
          EXPECT_EQ(two.notes,
                    std::vector<Note>{Note::NameConflict{added_first ? existing : added}});
        } else {
          // Without a clash both files go up; which comes first is not the point here, so only
          // their number is checked.
          EXPECT_EQ(two.actions.size(), 2u) << actions_text(two.actions);
          EXPECT_EQ(two.notes, std::vector<Note>{});
        }
      }
    }
  }
}

// Local keys of ASCII names come from the names themselves where the
// profile promises what they are: a folder large enough for its keys to be
// indexed must give the plan of a small one, in every profile, folded or not.
TEST(NewLocal, LocalNameClashesInEveryProfile) {
  // On Windows and macOS the clashing pairs are already one name under the local rules, so turning
  // server folding off changes nothing. On Linux "Report.txt" and "report.txt" are two names, and
  // only folding makes them clash.
  const struct {
    platform::PlatformProfile profile;
    std::string existing, added;
    bool folded, unfolded;
  } cases[] = {
      {platform::PlatformProfile::kWindows, "Report.txt", "report.txt", true, true},
      {platform::PlatformProfile::kWindows, "REPORT.TXT", "Rapport.txt", false, false},
      {platform::PlatformProfile::kWindows, "caf\u00e9.txt", "CAF\u00c9.txt", true, true},
      {platform::PlatformProfile::kMacOs, "Report.txt", "report.txt", true, true},
      {platform::PlatformProfile::kMacOs, "cafe\u0301.txt", "CAF\u00c9.txt", true, true},
      {platform::PlatformProfile::kLinux, "Report.txt", "report.txt", true, false},
      {platform::PlatformProfile::kLinux, "report.txt", "report.txt.bak", false, false},
  };
  for (const auto& c : cases) {
    for (const bool fold : {false, true}) {
      for (const int siblings : {3, 40}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.profile) << " fold " << fold << " "
                                          << siblings << " " << c.existing << " " << c.added);
        World world;
        world.state.rules = platform::StandardRules(c.profile);
        expect_beside_synchronised(world, siblings, c.existing, c.added, fold,
                                   fold ? c.folded : c.unfolded);
      }
    }
  }
}

// A file gone, or changed, between the scan and its hash goes up in a later
// pass, once it can be read as the scan saw it.
TEST(NewLocal, AFileThatCannotBeHashedWaits) {
  World world;
  world.write("f", "uno");
  world.scan();
  world.remove("f");
  // Planned from the stored scan, which still lists "f" although the file is gone. read_hash then
  // yields nothing, and upload_new_file waits instead of sending an upload without a hash.
  const PlanOutput out = plan(world.state.input());
  EXPECT_TRUE(out.actions.empty()) << actions_text(out.actions);
  EXPECT_EQ(out.waiting, 1u);
}

// Files new on both sides, hashed by the caller before the pass: the pass
// takes those hashes and reads neither file again, and a table of nodes the
// caller built changes nothing of the plan.
TEST(NewLocal, HashesReadBeforeThePassAreTakenNotReadAgain) {
  World world;
  world.remote_file("n1", "", "a.txt", "uno");
  world.remote_file("n2", "", "b.txt", "due");
  world.write("a.txt", "uno");
  world.write("b.txt", "due");
  world.scan();
  HashAhead before;
  const std::vector<std::size_t> files = {idx(world, "a.txt"), idx(world, "b.txt")};
  // Hashes are kept by position in this scan, so the plan below has to use the same scan.
  before.read(world.state.fs, world.state.scan, files);
  // Gone since: only the hashes read before can adopt them.
  world.remove("a.txt");
  world.remove("b.txt");
  const std::vector<Action> expected = {adopt("n1", idx(world, "a.txt"), hash_of("uno")),
                                        adopt("n2", idx(world, "b.txt"), hash_of("due"))};

  PlanInput input = world.state.input();
  NodeTable nodes(world.state.base, world.state.remote, world.state.root);
  // The input holds plain pointers, so `before` and `nodes` have to outlive the call to plan.
  input.hashed_before = &before;
  input.nodes = &nodes;
  const PlanOutput out = plan(input);
  EXPECT_EQ(actions_text(out.actions), actions_text(expected));
  EXPECT_EQ(out.waiting, 0u);
  // The pass takes the hashes out as it uses them, so neither is left behind.
  EXPECT_FALSE(before.holds(files[0]) || before.holds(files[1]));

  // The counter-check: without the hashes read ahead, neither file can be compared and both wait.
  // The count is 2 and not 4, because the two server nodes find their places taken by new local
  // items and are skipped.
  const PlanOutput unread = plan(world.state.input());
  EXPECT_TRUE(unread.actions.empty()) << actions_text(unread.actions);
  EXPECT_EQ(unread.waiting, 2u);
}

}  // namespace
}  // namespace corvessa::engine::plan
