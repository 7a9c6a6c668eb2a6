/*
 * Renders service events as JSON and service notices as debug text. An event's JSON starts with
 * its perimeter and space when set, then a type name, then the fields of its body, which is an
 * engine event or a service notice. Type names come from two tables indexed by the variant's
 * index, so their order is tied to that of the variants. Engine events are written by a visitor
 * with one overload per kind, while notices are written from the field lists they declare, which
 * the debug text walks too.
 */
#include "service/events.h"

#include <array>

#include "service/debug_text.h"

namespace corvessa::service {
namespace {

namespace json = base::json;
using engine::events::EngineEvent;

// Works for types that json::to_value can convert; values with a to_json of their own are added to
// the object directly by the callers.
template <class T>
void put(json::Object& out, std::string_view key, const T& value) {
  out.emplace_back(std::string(key), json::to_value(value));
}

// An empty optional leaves the key out altogether instead of writing a null, so a reader has to
// take a missing key as "none".
template <class T>
void put_present(json::Object& out, std::string_view key, const std::optional<T>& value) {
  if (value) put(out, key, *value);
}

// The fields of an engine event after its "type".
struct EngineFields {
  // Refers to the caller's object, so the fields land beside the "type" already written there.
  // std::visit needs a matching overload for every alternative, so a new engine event does not
  // compile until one is added here.
  json::Object& out;

  void operator()(const EngineEvent::StateChanged& e) {
    out.emplace_back("state", e.state.to_json());
  }
  void operator()(const EngineEvent::Progress& e) {
    put(out, "pending_uploads", e.pending_uploads);
    put(out, "pending_downloads", e.pending_downloads);
    put(out, "bytes_done", e.bytes_done);
    put(out, "bytes_total", e.bytes_total);
  }
  void operator()(const EngineEvent::AttentionResolved& e) { put(out, "path", e.path); }
  void operator()(const EngineEvent::ItemSynced& e) {
    put(out, "path", e.path);
    put(out, "direction", e.direction);
    put(out, "action", e.action);
  }
  void operator()(const EngineEvent::Conflict& e) {
    put(out, "path", e.path);
    put(out, "conflict_copy", e.conflict_copy);
  }
  void operator()(const EngineEvent::IncompatibleName& e) {
    put(out, "remote_path", e.remote_path);
    out.emplace_back("issue", e.issue.to_json());
    // The parent's id and web address are independent of each other: either key can appear without
    // the other.
    put_present(out, "remote_parent_id", e.remote_parent_id);
    put_present(out, "remote_parent_web_url", e.remote_parent_web_url);
  }
  void operator()(const EngineEvent::Scanning& e) { put(out, "path", e.path); }
  void operator()(const EngineEvent::Rejected& e) {
    put(out, "path", e.path);
    // Optional here, while a read-only violation always carries its reason.
    put_present(out, "reason", e.reason);
  }
  void operator()(const EngineEvent::ReadOnlyViolation& e) {
    put(out, "path", e.path);
    put(out, "reason", e.reason);
    put(out, "conflict_copy", e.conflict_copy);
  }
  void operator()(const EngineEvent::QuotaFull& e) {
    put(out, "used", e.used);
    put(out, "total", e.total);
  }
  void operator()(const EngineEvent::QuotaUpdated& e) {
    put(out, "used", e.used);
    put(out, "total", e.total);
  }
  // The full path list stays with the engine; the UI gets the samples.
  void operator()(const EngineEvent::MassChangePending& e) {
    put(out, "id", e.id);
    put(out, "kind", e.kind);
    put(out, "direction", e.direction);
    put(out, "count", e.count);
    put(out, "sample_paths", e.sample_paths);
    // Left out when empty, unlike sample_paths, which is written even as an empty list.
    if (!e.shared_folders.empty()) put(out, "shared_folders", e.shared_folders);
  }
  void operator()(const EngineEvent::UploadGuardTriggered& e) {
    put(out, "modified", e.modified);
    put(out, "suspicious", e.suspicious);
    put(out, "ransomware", e.ransomware);
    put(out, "encrypted", e.encrypted);
    put(out, "sample_paths", e.sample_paths);
  }
  void operator()(const EngineEvent::Locked& e) { put(out, "path", e.path); }
  void operator()(const EngineEvent::ItemError& e) {
    put(out, "path", e.path);
    out.emplace_back("error", e.error.to_json());
  }
  // The type alone is the message, but the empty overload is still needed for std::visit to
  // compile.
  void operator()(const EngineEvent::FullResync&) {}
  void operator()(const EngineEvent::ModifiedWhileRemoved& e) { put(out, "path", e.path); }
  void operator()(const EngineEvent::RenamedToExcluded& e) {
    put(out, "path", e.path);
    put(out, "new_name", e.new_name);
  }
  void operator()(const EngineEvent::RoleRestricted& e) {
    put(out, "path", e.path);
    put(out, "action", e.action);
  }
  void operator()(const EngineEvent::LocalCopySetAside& e) {
    put(out, "path", e.path);
    put(out, "aside", e.aside);
  }
  void operator()(const EngineEvent::CrossPerimeterMove& e) {
    put(out, "path", e.path);
    put(out, "waiting", e.waiting);
  }
  void operator()(const EngineEvent::SelectiveSetAside& e) {
    put(out, "path", e.path);
    put(out, "aside", e.aside);
  }
  void operator()(const EngineEvent::SpaceFreed& e) {
    put(out, "files", e.files);
    put(out, "bytes", e.bytes);
  }
};

// The position is the alternative's index in the variant: index 0 gives "state_changed", index 3
// "item_synced". The array's size comes from the variant, so a surplus name fails to compile, but
// a swapped one does not, and a missing one leaves an empty name at the end. Add or move names
// together with the alternatives.
constexpr std::array<std::string_view, std::variant_size_v<EngineEvent::Variant>> kEngineTypes{
    "state_changed",
    "progress",
    "attention_resolved",
    "item_synced",
    "conflict",
    "incompatible_name",
    "scanning",
    "rejected",
    "read_only_violation",
    "quota_full",
    "quota_updated",
    "mass_change_pending",
    "upload_guard_triggered",
    "locked",
    "item_error",
    "full_resync",
    "modified_while_removed",
    "renamed_to_excluded",
    "role_restricted",
    "local_copy_set_aside",
    "cross_perimeter_move",
    "selective_set_aside",
    "space_freed",
};

// Read row by row, left to right: index 1 is "workspace_renamed" and index 2
// "workspaces_unavailable". The same rule of order holds as for the engine types.
constexpr std::array<std::string_view, std::variant_size_v<ServiceNotice::Variant>> kNoticeTypes{
    "workspace_archived",     "workspace_renamed",
    "workspaces_unavailable", "workspaces_available",
    "shares_added",           "share_revoked",
    "share_rights_changed",   "share_folder_removed",
    "plesk_backup_removed",   "plesk_backup_folder_removed",
    "plesk_backup_no_space",  "plesk_backup_choice",
    "plesk_backup_archived",  "device_wipe_requested",
    "module_disabled",        "web_todo",
};

// The overloads are chosen by the field's declared type, so a notice field of a new type needs one
// here. Conversions are a trap: a const char* would pick the bool overload, and an int would be
// ambiguous between bool and std::uint64_t.
std::string debug_value(const std::string& text) { return debug::text(text); }
std::string debug_value(bool flag) { return debug::flag(flag); }
std::string debug_value(std::uint64_t number) { return debug::number(number); }
std::string debug_value(layout::ArchiveReason reason) {
  return std::string(layout::display_name(reason));
}
// The separator goes before each item but the first, so an empty list gives "[]" and two items
// give "[a, b]".
std::string debug_value(const std::vector<WebTodoItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(items[i]);
  }
  return out + "]";
}

}  // namespace

// Starts a record under the notice's kName, which every alternative must therefore have, and adds
// the fields of those that declare a list. The check is made at compile time, so a notice without
// kFields needs no dummy list and shows its name alone.
std::string debug_text(const ServiceNotice& notice) {
  return std::visit(
      [](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        debug::Record record(T::kName);
        if constexpr (json::Record<T>) {
          // std::apply unpacks the tuple of field descriptions, and the comma fold adds them
          // strictly in the order of kFields, each read from the notice through its member
          // pointer.
          std::apply(
              [&](const auto&... field) {
                (record.field(field.key, debug_value(n.*field.member)), ...);
              },
              T::kFields);
        }
        return record.done();
      },
      notice.variant());
}

// Body fields go into the same object as "perimeter", "space" and "type", so no event or notice
// may use one of these as a field key.
json::Value ServiceEvent::to_json() const {
  json::Object out;
  if (perimeter) out.emplace_back("perimeter", *perimeter);
  if (space) out.emplace_back("space", *space);
  if (const auto* event = std::get_if<EngineEvent>(&body)) {
    out.emplace_back("type", kEngineTypes[event->variant().index()]);
    std::visit(EngineFields{out}, event->variant());
  } else {
    // std::get throws if the body holds neither kind, so a third kind of body would need a branch
    // of its own before this one.
    const ServiceNotice& notice = std::get<ServiceNotice>(body);
    out.emplace_back("type", kNoticeTypes[notice.variant().index()]);
    std::visit(
        [&out](const auto& n) {
          // A notice without a field list adds nothing, and its type is the whole message.
          if constexpr (json::Record<std::remove_cvref_t<decltype(n)>>) json::write_fields(n, out);
        },
        notice.variant());
  }
  return out;
}

// Built on to_json, so the text and the value carry the same fields.
std::string ServiceEvent::to_compact_json() const { return json::write_compact(to_json()); }

}  // namespace corvessa::service
