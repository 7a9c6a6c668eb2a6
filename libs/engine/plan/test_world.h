/*
 * Gives the planner's tests a small synchronised world and readable failure output. World writes
 * files to a real temporary directory and records matching base and remote rows; a test then
 * changes the disk or the remote rows and calls plan(), which scans the disk afresh and runs the
 * planner on the result. The printing half turns an Action or Note into its name and fields:
 * PrintTo() picks the name by variant index and FieldPrinter hands the fields to the print_field()
 * overloads. A failing set-up step aborts the process, so no plan is made from a half-built tree.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/enum.h"
#include "base/quoted.h"
#include "engine/plan/plan.h"
#include "engine/plan/test_input.h"

namespace corvessa::engine::plan {

// Readable failures for the plan tables: the variant and its fields.
namespace test_world {

inline void print_field(std::ostream& out, const protocol::NodeId& v) { out << v.text(); }
inline void print_field(std::ostream& out, const protocol::Revision& v) { out << v.text(); }
inline void print_field(std::ostream& out, const protocol::ContentHash& v) {
  out << protocol::debug_text(v);
}
inline void print_field(std::ostream& out, const platform::RelPath& v) { out << v; }
inline void print_field(std::ostream& out, const std::string& v) { out << base::quoted(v); }
// Without this overload a bool would convert to std::size_t and print as 1 or 0.
inline void print_field(std::ostream& out, bool v) { out << (v ? "true" : "false"); }
inline void print_field(std::ostream& out, std::size_t v) { out << v; }
template <class E>
requires std::is_enum_v<E>
void print_field(std::ostream& out, E v) { out << base::json::enum_name(v); }
inline void print_field(std::ostream& out, const platform::NameIssue& v) { out << v; }
inline void print_field(std::ostream& out, const platform::FsMeta& v) {
  out << "{size " << v.size << ", mtime " << v.mtime_ns << ", id " << v.file_id << "}";
}
// Prints the node and the revision it must still have, such as "a.txt@r1".
inline void print_field(std::ostream& out, const Overwrite& v) {
  out << v.node.text() << "@" << v.if_match.text();
}
inline void print_field(std::ostream& out, const HoldPath& v) { out << v.path << " " << v.reason; }
// Overloads for standard and built-in types have to be declared above this template and
// print_fields(): argument-dependent lookup does not search test_world for a bool or std::string,
// so a later overload would not be found.
template <class T>
void print_field(std::ostream& out, const std::optional<T>& v) {
  if (v) {
    print_field(out, *v);
  } else {
    out << "none";
  }
}

// The comma fold runs from left to right, and sep is empty only before the first field: two fields
// x and y print as "x, y", and no fields print nothing.
template <class... T>
void print_fields(std::ostream& out, const T&... field) {
  const char* sep = "";
  ((out << sep, print_field(out, field), sep = ", "), ...);
}

// std::visit needs a match for every alternative, so a new one without a path member does not
// compile until it gets an overload here.
struct FieldPrinter {
  std::ostream& out;
  void operator()(const Action::UpdateBase& a) const { print_fields(out, a.node, a.idx, a.hash); }
  void operator()(const Action::RebasePosition& a) const {
    print_fields(out, a.node, a.parent, a.name, a.local_name);
  }
  void operator()(const Action::ForgetBase& a) const { print_fields(out, a.node, a.hold); }
  void operator()(const Action::ConflictCopy& a) const {
    print_fields(out, a.node, a.path, a.is_dir, a.readonly);
  }
  void operator()(const Action::SetReadonly& a) const { print_fields(out, a.path, a.readonly); }
  void operator()(const Action::LocalMove& a) const {
    print_fields(out, a.node, a.from, a.to, a.new_parent, a.new_name);
  }
  void operator()(const Action::RemoteMove& a) const {
    print_fields(out, a.node, a.if_match, a.from, a.new_name, a.new_parent);
  }
  void operator()(const Action::LocalMkdir& a) const { print_fields(out, a.node, a.path); }
  void operator()(const Action::RemoteMkdir& a) const { print_fields(out, a.path); }
  void operator()(const Action::Download& a) const {
    print_fields(out, a.node, a.path, a.replace, a.readonly);
  }
  void operator()(const Action::Upload& a) const {
    print_fields(out, a.path, a.overwrite, a.hash, a.meta);
  }
  void operator()(const Action::LocalDelete& a) const {
    print_fields(out, a.node, a.path, a.expected);
  }
  void operator()(const Action::LocalRmdir& a) const { print_fields(out, a.node, a.path); }
  void operator()(const Action::RemoteTrash& a) const {
    print_fields(out, a.node, a.if_match, a.path);
  }

  void operator()(const Note::Unsyncable& n) const {
    print_fields(out, n.remote_path, n.remote_parent_id, n.remote_parent_web_url, n.issue);
  }
  void operator()(const Note::ReadOnly& n) const { print_fields(out, n.path, n.reason); }
  void operator()(const Note::Restricted& n) const { print_fields(out, n.path, n.action); }
  void operator()(const Note::CrossWait& n) const { print_fields(out, n.node, n.path); }
  void operator()(const Note::RenamedToExcluded& n) const { print_fields(out, n.path, n.new_name); }
  // Takes the alternatives that have a path but no overload of their own, and prints just that
  // path. Where both fit, as for ReadOnly, the plain overload wins over the template.
  template <class T>
  requires requires(const T& n) { n.path; }
  void operator()(const T& n) const { print_fields(out, n.path); }
};

// Indexed by variant().index(), so the names must stand in the order of Action's alternatives:
// index 0 prints "UpdateBase" and 13 "RemoteTrash". A new alternative needs its name at the same
// position and a larger array size.
inline constexpr std::array<std::string_view, 14> kActionNames{
    "UpdateBase", "RebasePosition", "ForgetBase", "ConflictCopy", "SetReadonly",
    "LocalMove",  "RemoteMove",     "LocalMkdir", "RemoteMkdir",  "Download",
    "Upload",     "LocalDelete",    "LocalRmdir", "RemoteTrash"};
// Bound in the same way to the order of Note's alternatives.
inline constexpr std::array<std::string_view, 12> kNoteNames{
    "Unsyncable", "ServerRejected", "ServerScanning", "LocalLocked",
    "ReadOnly",   "NameRefused",    "Unavailable",    "NameConflict",
    "TooDeep",    "Restricted",     "CrossWait",      "RenamedToExcluded"};

}  // namespace test_world

// Lives in the namespace of Action rather than in test_world, so that GoogleTest finds it by
// argument-dependent lookup.
inline void PrintTo(const Action& action, std::ostream* out) {
  *out << test_world::kActionNames[action.variant().index()] << "(";
  std::visit(test_world::FieldPrinter{*out}, action.variant());
  *out << ")";
}

inline void PrintTo(const Note& note, std::ostream* out) {
  *out << test_world::kNoteNames[note.variant().index()] << "(";
  std::visit(test_world::FieldPrinter{*out}, note.variant());
  *out << ")";
}

namespace test_world {

// One action a line, for the tables' failure messages.
inline std::string actions_text(const std::vector<Action>& actions) {
  std::ostringstream out;
  for (const Action& action : actions) {
    PrintTo(action, &out);
    out << "\n";
  }
  return out.str();
}

// The path text itself becomes the id, so id("docs/a.txt") names the node that file("docs/a.txt",
// ...) created, even after either side has moved it.
inline protocol::NodeId id(std::string_view path) { return protocol::NodeId(std::string(path)); }
inline platform::RelPath path(std::string_view text) { return platform::RelPath::parse(text); }
inline protocol::ContentHash hash_of(std::string_view content) {
  return protocol::ContentHash::of(
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// A perimeter synchronised on a real temporary root, then changed on either
// side before one planning pass. Nodes are named by the path they were
// synchronised at; every synchronised node starts at revision "r1".
class World {
 public:
  // add() and the remote helpers give this id to top-level nodes as their parent, so it has to be
  // set before any node is added.
  World() { state.root = protocol::NodeId("root"); }

  // A folder or file synchronised before: on disk, in base and remote.
  void folder(std::string_view at) { add(at, std::nullopt); }
  // The optional tells add() the kind: folder() passes none, while an empty content is still a
  // file.
  void file(std::string_view at, std::string_view content) { add(at, std::string(content)); }

  // Local changes.
  void write(std::string_view at, std::string_view content) {
    state.dir.write(at, content);
    // Another second, so that even an edit of the same size shows.
    const timespec times[2] = {{0, UTIME_OMIT}, {++clock_, 0}};
    if (::utimensat(AT_FDCWD, state.dir.at(at).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      std::abort();
    }
  }
  void mkdir(std::string_view at) { state.dir.mkdir(at); }
  // The inode and modification time survive a rename, so the scan meets the same file at another
  // path. An existing file at the target is replaced.
  void rename(std::string_view from, std::string_view to) {
    if (::rename(state.dir.at(from).c_str(), state.dir.at(to).c_str()) != 0) std::abort();
  }
  // The path passes through the shell in single quotes, so it may contain spaces but no single
  // quote. Because of -f, a path that does not exist is no error.
  void remove(std::string_view at) {
    if (std::system(("rm -rf '" + state.dir.at(at) + "'").c_str()) != 0) std::abort();
  }
  // A hard link: both names share one inode, which gives a test two local items with the same file
  // identity.
  void link(std::string_view existing, std::string_view at) {
    if (::link(state.dir.at(existing).c_str(), state.dir.at(at).c_str()) != 0) std::abort();
  }
  // The scan could not list this folder.
  void unreadable(std::string_view at) { unreadable_.push_back(path(at)); }

  // Server changes.
  model::RemoteRow& remote(std::string_view node) { return state.remote.at(id(node)); }
  // The base row stays at "r1" with the old hash, and this difference is what makes the edit
  // visible. The node must already have a remote row, since at() throws otherwise.
  void remote_edit(std::string_view node, std::string_view content) {
    model::RemoteRow& row = remote(node);
    row.sha256 = hash_of(content);
    row.size = content.size();
    row.revision = protocol::Revision("r2");
  }
  // Only the row changes, never the id: after remote_move("a.txt", "docs", "b.txt") the node is
  // still addressed as "a.txt". An empty parent means the root. Children need no update, as they
  // refer to their parent by id.
  void remote_move(std::string_view node, std::string_view parent, std::string_view name) {
    model::RemoteRow& row = remote(node);
    row.parent_id = parent.empty() ? state.root : id(parent);
    row.name = std::string(name);
    row.revision = protocol::Revision("r2");
  }
  // Writes neither a base row nor anything on disk, so under a fresh id the node is new from the
  // server. An id already in use has its remote row replaced.
  void remote_folder(std::string_view node, std::string_view parent, std::string_view name) {
    state.remote.insert_or_assign(
        id(node), model::RemoteRow{.node_id = id(node),
                                   .parent_id = parent.empty() ? state.root : id(parent),
                                   .name = std::string(name),
                                   .kind = protocol::NodeKind::kFolder,
                                   .revision = protocol::Revision("r1"),
                                   .downloadable = true});
  }
  void remote_file(std::string_view node, std::string_view parent, std::string_view name,
                   std::string_view content) {
    state.remote.insert_or_assign(
        id(node), model::RemoteRow{.node_id = id(node),
                                   .parent_id = parent.empty() ? state.root : id(parent),
                                   .name = std::string(name),
                                   .sha256 = hash_of(content),
                                   .revision = protocol::Revision("r1"),
                                   .downloadable = true});
  }

  // The metadata the scan will see.
  platform::FsMeta meta(std::string_view at) const { return **state.fs.metadata(path(at)); }

  // Rights and flags are set on the input.
  PlanOutput plan(const std::function<void(PlanInput&)>& flags = {}) {
    // Scans on every call, so all local changes made so far are seen; anything a test put into
    // state.scan by hand is overwritten.
    scan();
    PlanInput input = state.input();
    // Runs after the input is filled, so the callback may override any field. An empty function is
    // skipped.
    if (flags) flags(input);
    return plan::plan(input);
  }

  void scan() {
    auto scanned = scan::scan(state.fs, state.rules, state.exclusions, {});
    if (!scanned) std::abort();
    state.scan = std::move(*scanned);
    for (const platform::RelPath& folder : unreadable_) {
      // Imitates a failed listing after a real scan: with "docs" marked unreadable, the item
      // "docs/a.txt" is dropped although the file is still on disk.
      std::erase_if(state.scan.items,
                    [&](const scan::LocalItem& item) { return folder.is_ancestor_of(item.path); });
      // These marks set a folder that could not be listed apart from one whose contents were
      // deleted; the missing items alone would look the same.
      state.scan.unreadable.push_back(folder);
      state.scan.folder_unlisted = true;
    }
    // Erasing shifts the items behind the gap, so stored indices no longer fit: with item 1 of
    // three dropped, the former item 2 is now item 1.
    if (!unreadable_.empty()) reindex();
  }

  // Public so that tests can fill what has no helper here, such as held, placements or the journal
  // sets.
  PlanState state;

 private:
  void add(std::string_view at, std::optional<std::string> content) {
    const platform::RelPath where = path(at);
    const bool is_file = content.has_value();
    if (is_file) {
      // The disk comes first, because the base row below copies the file id, size and modification
      // time found there. Only with equal values does an untouched file count as unchanged.
      write(at, *content);
    } else {
      mkdir(at);
    }
    const platform::FsMeta local = meta(at);
    const auto parent = where.parent();
    // "docs/a.txt" gets id("docs") as its parent and "a.txt" gets the root's id. The parent folder
    // is not created in the maps here, so a test adds it itself.
    const protocol::NodeId parent_id =
        parent && !parent->is_root() ? id(parent->as_string()) : state.root;
    const std::string& name = where.components().back();
    const auto kind = is_file ? protocol::NodeKind::kFile : protocol::NodeKind::kFolder;
    // Stays empty for folders, which have no content to hash.
    std::optional<protocol::ContentHash> sha;
    if (is_file) sha = hash_of(*content);
    // Base and remote get the same parent, name, hash and revision, so a node just added has no
    // difference for the planner to act on.
    state.base.insert_or_assign(id(at), model::BaseRow{.node_id = id(at),
                                                       .parent_id = parent_id,
                                                       .name = name,
                                                       .local_name = name,
                                                       .kind = kind,
                                                       .revision = protocol::Revision("r1"),
                                                       .sha256 = sha,
                                                       .file_id = local.file_id,
                                                       .size = local.size,
                                                       .mtime_ns = local.mtime_ns});
    state.remote.insert_or_assign(id(at), model::RemoteRow{.node_id = id(at),
                                                           .parent_id = parent_id,
                                                           .name = name,
                                                           .kind = kind,
                                                           .size = local.size,
                                                           .sha256 = sha,
                                                           .revision = protocol::Revision("r1"),
                                                           .downloadable = true});
  }

  // The maps of a scan whose items were dropped.
  void reindex() {
    scan::LocalScan& s = state.scan;
    // Old entries hold indices from before the erasure, so they have to go before the items are
    // filed again.
    s.children.clear();
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      // Relies on every item having a parent path; top-level items are filed under the root's.
      s.children[*s.items[i].path.parent()].push_back(i);
    }
    s.index(state.rules);
  }

  // In seconds and only ever raised. The fixed start gives a test the same modification times on
  // every run.
  std::int64_t clock_ = 1'700'000'000;
  // Never emptied, so each later scan() hides the contents of these folders again.
  std::vector<platform::RelPath> unreadable_;
};

}  // namespace test_world
}  // namespace corvessa::engine::plan
