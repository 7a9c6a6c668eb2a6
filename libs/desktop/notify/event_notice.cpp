/*
 * Maps a service event to the key and arguments of a notification, or to nothing. `event_notice`
 * picks the engine's or the service's side of the event and visits its variant, and overload
 * resolution then selects a `row` for the concrete type. The generic `row` loses to an exact
 * overload, so an event type without one still compiles and stays silent. Rows return keys rather
 * than finished sentences; the language is needed just where a reason is rendered into an
 * argument. No state is kept between events.
 */
#include "desktop/notify/event_notice.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/enum.h"
#include "base/json/value.h"
#include "base/json/write.h"

namespace corvessa::desktop::notify {
namespace {

using base::json::enum_name;
namespace ev = engine::events;
using Notice = service::ServiceNotice;
using Result = std::optional<EventNotice>;

// 1,073,741,824 bytes, kept in 64 bits like the byte counts it divides.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct Context {
  ui_text::Lang lang;
  // The space or shared folder of the event's perimeter; empty without one.
  std::string space;
};

// Leaves `quiet_period` false; the one row that needs it set builds its EventNotice directly.
Result notice(std::string key, Args args = {}) {
  return EventNotice{.text = {std::move(key), std::move(args)}};
}

// The last non-empty component of a "/"-separated path; the whole path when
// it has none.
std::string last_component(std::string_view path) {
  std::string_view rest = path;
  // Each round cuts one trailing empty component: "Team/Reports/" first yields an empty name and
  // shrinks to "Team/Reports", which then yields "Reports". "//" shrinks to nothing and falls
  // through to the whole path.
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!name.empty()) return std::string(name);
    rest = rest.substr(0, slash);
  }
  return std::string(path);
}

// Why a name cannot exist on this computer, with the issue's details (a
// character, lengths, the clashing name) as arguments.
std::string name_issue_text(ui_text::Lang lang, const platform::NameIssue& issue) {
  // Held in a local because the loop works on pointers into it. The dereference below relies on
  // the issue being written as a JSON object.
  const base::json::Value json = issue.to_json();
  std::string code;
  Args args;
  for (const auto& [name, value] : *json.as_object()) {
    const std::string* text = value.as_string();
    if (name == "code") {
      if (text != nullptr) code = *text;
    } else {
      // Strings go in without quotes, other values as compact JSON, so a length of 300 becomes
      // "300". The JSON field names thereby become the argument names that the texts must use.
      args.emplace_back(name, text != nullptr ? *text : base::json::write_compact(value));
    }
  }
  return render(lang, "name_issue." + code, args);
}

// Every event without a row of its own shows nothing.
template <class T>
Result row(const T&, const Context&) {
  return std::nullopt;
}

// Engine events.

Result row(const ev::EngineEvent::StateChanged& e, const Context&) {
  // Other states, such as paused, give no notification. The stop reason alone decides key and
  // arguments.
  const auto* stopped = e.state.get_if<ev::EngineState::Stopped>();
  if (stopped == nullptr) return std::nullopt;
  Text text = stop_text(stopped->reason);
  return notice(std::move(text.key), std::move(text.args));
}

Result row(const ev::EngineEvent::Conflict& e, const Context&) {
  return notice("event.conflict", {{"path", e.path}, {"conflict_copy", e.conflict_copy}});
}

Result row(const ev::EngineEvent::IncompatibleName& e, const Context& c) {
  return notice("event.incompatible_name",
                {{"remote_path", e.remote_path}, {"reason", name_issue_text(c.lang, e.issue)}});
}

Result row(const ev::EngineEvent::Rejected& e, const Context&) {
  // The key is put together from the enum's name: kInfected gives "event.rejected_infected". A new
  // reason or a renamed one needs a text under the matching key.
  const std::string key =
      e.reason ? "event.rejected_" + std::string(enum_name(*e.reason)) : "event.rejected";
  return notice(key, {{"path", e.path}});
}

Result row(const ev::EngineEvent::QuotaFull&, const Context&) { return notice("event.quota_full"); }

Result row(const ev::EngineEvent::MassChangePending& e, const Context&) {
  // Shared folders take precedence over kind and direction. `count` then means the number of
  // folders, not `e.count`: three folders and 42 changes give "3".
  if (e.shared_folders.empty()) {
    return notice("event.mass_change_pending." + std::string(enum_name(e.kind)) + "." +
                      std::string(enum_name(e.direction)),
                  {{"count", std::to_string(e.count)}});
  }
  if (e.shared_folders.size() == 1) {
    return notice("mass_delete.shared_one", {{"name", last_component(e.shared_folders.front())}});
  }
  return notice("mass_delete.shared_many", {{"count", std::to_string(e.shared_folders.size())}});
}

// The most serious finding wins: 1 ransomware and 5 encrypted files are reported as ransomware.
Result row(const ev::EngineEvent::UploadGuardTriggered& e, const Context&) {
  if (e.ransomware > 0) return notice("event.upload_guard_ransomware");
  if (e.encrypted > 0) return notice("event.upload_guard_encrypted");
  return notice("event.upload_guard_triggered");
}

Result row(const ev::EngineEvent::ItemError& e, const Context& c) {
  using Code = ev::ItemErrorCode;
  // Connection trouble is the state line's business, not one per file.
  if (e.error.get_if<Code::Network>() != nullptr || e.error.get_if<Code::Protocol>() != nullptr) {
    return std::nullopt;
  }
  if (e.error.get_if<Code::RetriesExhausted>() != nullptr) {
    return notice("event.retries_exhausted", {{"path", e.path}});
  }
  if (const auto* blocked = e.error.get_if<Code::Blocked>()) {
    // The family is named just for ransomware. With another reason, or without a family, the key
    // comes from the reason's name.
    if (blocked->reason == ev::BlockedReason::kRansomware && blocked->family) {
      return notice("event.blocked.ransomware_family",
                    {{"path", e.path}, {"family", *blocked->family}});
    }
    return notice("event.blocked." + std::string(enum_name(blocked->reason)), {{"path", e.path}});
  }
  // What is left after the special cases above. These are the notices that set the quiet period,
  // so a new special case placed before this line would escape it.
  return EventNotice{
      .text = {"event.item_error",
               {{"path", e.path}, {"reason", item_error_text(c.lang, e.error)}}},
      .quiet_period = true,
  };
}

Result row(const ev::EngineEvent::ModifiedWhileRemoved& e, const Context&) {
  return notice("event.modified_while_removed", {{"path", e.path}});
}

Result row(const ev::EngineEvent::RenamedToExcluded& e, const Context&) {
  return notice("event.renamed_to_excluded", {{"path", e.path}, {"new_name", e.new_name}});
}

// Without a space the argument is still passed, as an empty string, so the text's placeholder gets
// a value.
Result row(const ev::EngineEvent::RoleRestricted& e, const Context& c) {
  return notice(e.action == ev::RestrictedAction::kWrite ? "event.role_restricted_write"
                                                         : "event.role_restricted",
                {{"space", c.space}, {"path", e.path}});
}

Result row(const ev::EngineEvent::LocalCopySetAside& e, const Context&) {
  return notice("event.local_copy_set_aside", {{"path", e.path}, {"aside", e.aside}});
}

Result row(const ev::EngineEvent::SelectiveSetAside& e, const Context&) {
  return notice("event.selective_set_aside", {{"path", e.path}, {"aside", e.aside}});
}

// The service's notices.

Result row(const Notice::WorkspaceArchived& n, const Context& c) {
  return notice("event.workspace_archived." + std::string(enum_name(n.reason)),
                {{"space", c.space}, {"path", n.path}});
}

Result row(const Notice::WorkspacesUnavailable&, const Context&) {
  return notice("event.workspaces_unavailable");
}

// Name and owner appear for exactly one share; other counts, 0 included, take the plural text and
// drop both.
Result row(const Notice::SharesAdded& n, const Context&) {
  if (n.count == 1) return notice("event.shares_added", {{"name", n.name}, {"owner", n.owner}});
  return notice("event.shares_added_many", {{"count", std::to_string(n.count)}});
}

Result row(const Notice::ShareRevoked& n, const Context&) {
  return notice("event.share_revoked", {{"name", n.name}});
}

Result row(const Notice::ShareRightsChanged& n, const Context&) {
  return notice(n.edit ? "event.share_rights_changed.edit" : "event.share_rights_changed.view",
                {{"name", n.name}});
}

Result row(const Notice::ShareFolderRemoved& n, const Context&) {
  return notice("event.share_folder_removed", {{"name", n.name}});
}

Result row(const Notice::PleskBackupRemoved&, const Context&) {
  return notice("event.plesk_backup_removed");
}

Result row(const Notice::PleskBackupFolderRemoved&, const Context&) {
  return notice("event.plesk_backup_folder_removed");
}

// Rounding up by testing the remainder avoids adding to `n.required` first, which would wrap near
// the maximum: UINT64_MAX gives 17179869183 + 1. A need of 1 byte shows as 1, and 1,073,741,823
// free bytes show as 0, so the shortage is not understated.
Result row(const Notice::PleskBackupNoSpace& n, const Context&) {
  // Whole GiB: what is needed rounded up, what is free rounded down.
  const std::uint64_t required = n.required / kGiB + (n.required % kGiB != 0 ? 1 : 0);
  return notice(
      "notify.plesk_backup_no_space",
      {{"required", std::to_string(required)}, {"available", std::to_string(n.available / kGiB)}});
}

Result row(const Notice::PleskBackupChoice&, const Context&) {
  return notice("event.plesk_backup_choice");
}

Result row(const Notice::PleskBackupArchived& n, const Context&) {
  return notice("event.plesk_backup_archived", {{"path", n.path}});
}

// The module's name goes into the key unchanged, so each name that can arrive here needs its own
// text.
Result row(const Notice::ModuleDisabled& n, const Context&) {
  return notice("event.module_disabled." + n.module);
}

}  // namespace

std::optional<EventNotice> event_notice(ui_text::Lang lang, const service::ServiceEvent& event) {
  const Context context{.lang = lang, .space = event.space.value_or("")};
  // Generic, so that each alternative reaches `row` with its concrete type and the overload is
  // chosen at compile time.
  const auto visit_row = [&](const auto& body) { return row(body, context); };
  if (const auto* engine_event = std::get_if<ev::EngineEvent>(&event.body)) {
    return std::visit(visit_row, engine_event->variant());
  }
  // Assumes that a body which is no engine event is a notice; with a further alternative std::get
  // would throw std::bad_variant_access.
  return std::visit(visit_row, std::get<Notice>(event.body).variant());
}

}  // namespace corvessa::desktop::notify
