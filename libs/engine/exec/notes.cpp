// The planner's notes as events: a lasting problem is reported once, and
// its end is announced when a cycle no longer finds it.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/engine.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using events::ItemErrorCode;
using plan::Note;
using protocol::ErrorCode;

// Once-key families whose problem can go away: the planner reports them
// again at every cycle in which they last.
constexpr std::string_view kResolvable[] = {
    "inc:", "rej:", "cu:", "ns:", "nc:", "deep:", "link:", "ro:"};

// The names become part of the keys in `restricted_keys_`, so two actions must not share one. The
// last return serves values outside the enumeration.
std::string_view action_name(events::RestrictedAction action) {
  switch (action) {
    case events::RestrictedAction::kMove:
      return "Move";
    case events::RestrictedAction::kDelete:
      return "Delete";
    case events::RestrictedAction::kWrite:
      return "Write";
  }
  return "Write";
}

}  // namespace

// Sorts the cycle's notes by how their repetition is held back. Restrictions are compared with the
// keys of the previous call, waiting moves with the entries of `cross_waiting_`, and all others go
// through `note`. The result is always a success.
EngineResult<void> Engine::handle_notes(Cycle&, const std::vector<Note>& notes) {
  std::set<std::string> restricted;
  for (const Note& note : notes) {
    if (const auto* role = note.get_if<Note::Restricted>()) {
      // A refused move of docs/a has the key "Move:docs/a", so a refused deletion of the same path
      // is told separately.
      std::string key = std::string(action_name(role->action)) + ":" + role->path;
      if (!restricted_keys_.contains(key)) {
        emit(EngineEvent::RoleRestricted{.path = role->path, .action = role->action});
      }
      restricted.insert(std::move(key));
    } else if (const auto* wait = note.get_if<Note::CrossWait>()) {
      // Only a wait that adds a new entry is announced.
      if (cross_waiting_.emplace(wait->node, wait->path).second) {
        emit(EngineEvent::CrossPerimeterMove{.path = wait->path, .waiting = true});
      }
    } else {
      this->note(note);
    }
  }
  // Replacing the whole set drops the restrictions this cycle did not meet, so one that comes back
  // later is told again.
  restricted_keys_ = std::move(restricted);
  // Comes after the loop, so that every note of the cycle has been handled before stale keys are
  // looked for.
  resolve_stale_notes();
  return {};
}

// Turns one note into its event. The prefix of the key keeps different problems of one path apart
// and decides, through `kResolvable`, whether their end is announced. A new prefix for a problem
// that can go away must be added there too. A kind with no branch here is passed over silently.
void Engine::note(Note note) {
  const auto server = [](ErrorCode code) { return ItemErrorCode::Server{code}; };
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Note::Unsyncable>) {
          std::optional<std::string> url = n.remote_parent_web_url;
          // The note's own address comes first; the root's is used only when the parent is the
          // root.
          if (!url && is_root_parent(n.remote_parent_id)) url = root_web_url_;
          emit_once(
              "inc:" + n.remote_path,
              EngineEvent::IncompatibleName{
                  .remote_path = n.remote_path,
                  .issue = n.issue,
                  .remote_parent_id =
                      n.remote_parent_id ? std::optional(n.remote_parent_id->text()) : std::nullopt,
                  .remote_parent_web_url = std::move(url)});
        } else if constexpr (std::is_same_v<T, Note::ServerRejected>) {
          emit_once("rej:" + n.path, EngineEvent::Rejected{.path = n.path});
        } else if constexpr (std::is_same_v<T, Note::ServerScanning>) {
          // The "scan:" family is not in `kResolvable`, so the end of a scan brings no resolved
          // event.
          emit_once("scan:" + n.path, EngineEvent::Scanning{.path = n.path});
        } else if constexpr (std::is_same_v<T, Note::LocalLocked>) {
          // Has no once-key, so it is emitted for each such note.
          emit(EngineEvent::Locked{.path = n.path});
        } else if constexpr (std::is_same_v<T, Note::ReadOnly>) {
          emit_once("ro:" + n.path,
                    EngineEvent::ReadOnlyViolation{.path = n.path, .reason = n.reason});
        } else if constexpr (std::is_same_v<T, Note::NameRefused>) {
          emit_once("ns:" + n.path, EngineEvent::ItemError{
                                        .path = n.path, .error = server(ErrorCode::kInvalidName)});
        } else if constexpr (std::is_same_v<T, Note::Unavailable>) {
          emit_once("cu:" + n.path,
                    EngineEvent::ItemError{.path = n.path,
                                           .error = server(ErrorCode::kFileNotAvailable)});
        } else if constexpr (std::is_same_v<T, Note::NameConflict>) {
          emit_once("nc:" + n.path, EngineEvent::ItemError{
                                        .path = n.path, .error = server(ErrorCode::kNameConflict)});
        } else if constexpr (std::is_same_v<T, Note::TooDeep>) {
          emit_once(
              "deep:" + n.path,
              EngineEvent::ItemError{.path = n.path, .error = server(ErrorCode::kFolderTooDeep)});
        } else if constexpr (std::is_same_v<T, Note::RenamedToExcluded>) {
          emit_once("rx:" + n.path,
                    EngineEvent::RenamedToExcluded{.path = n.path, .new_name = n.new_name});
        }
      },
      note.variant());
}

bool Engine::is_root_parent(const std::optional<protocol::NodeId>& parent) {
  // A missing parent and the id "0" both stand for the root, and spare reading the database. Any
  // other id must equal the stored root id; if that is absent or can't be read, the answer is no.
  if (!parent || parent->text() == "0") return true;
  auto root = db_.meta_get(db::kMetaRootId);
  return root && *root && **root == parent->text();
}

void Engine::resolve_stale_notes() {
  // Collected first, because erasing from `raised_` inside the loop over it would invalidate the
  // iteration.
  std::vector<std::string> gone;
  for (const std::string& key : raised_) {
    // The match is at the start of the key, so "inc:" is not mistaken for "nc:".
    const bool resolvable =
        std::ranges::any_of(kResolvable, [&](std::string_view p) { return key.starts_with(p); });
    if (resolvable && !raised_this_cycle_.contains(key)) gone.push_back(key);
  }
  for (const std::string& key : gone) {
    // Without this the same end would be announced again at the next cycle.
    raised_.erase(key);
    // Cuts at the first colon only, so "rej:a:b.txt" gives the path "a:b.txt".
    emit(EngineEvent::AttentionResolved{.path = key.substr(key.find(':') + 1)});
  }
}

}  // namespace corvessa::engine::exec
