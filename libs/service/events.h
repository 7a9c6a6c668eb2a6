#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "engine/events.h"
#include "service/layout/spaces_layout.h"
#include "service/web_todo.h"

// What the service tells the desktop layer: an engine's event or a notice of
// its own, tagged with the perimeter and the space it concerns.
namespace corvessa::service {

// The service's own notices about spaces, shares, the website-backup copy,
// the device wipe, the web to-do list and switched-off modules.
class ServiceNotice {
 public:
  // The notices without fields carry only their name; the others are records.

  // The space's folder was set aside at `path`.
  struct WorkspaceArchived {
    std::string path;
    layout::ArchiveReason reason = layout::ArchiveReason::kRevoked;
    static constexpr std::string_view kName = "WorkspaceArchived";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&WorkspaceArchived::path, "path"),
                           base::json::required(&WorkspaceArchived::reason, "reason"));
    friend bool operator==(const WorkspaceArchived&, const WorkspaceArchived&) = default;
  };
  // The space's folder moved with its new name.
  struct WorkspaceRenamed {
    std::string from;
    std::string to;
    static constexpr std::string_view kName = "WorkspaceRenamed";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&WorkspaceRenamed::from, "from"),
                           base::json::required(&WorkspaceRenamed::to, "to"));
    friend bool operator==(const WorkspaceRenamed&, const WorkspaceRenamed&) = default;
  };
  struct WorkspacesUnavailable {
    static constexpr std::string_view kName = "WorkspacesUnavailable";
    friend bool operator==(const WorkspacesUnavailable&, const WorkspacesUnavailable&) = default;
  };
  struct WorkspacesAvailable {
    static constexpr std::string_view kName = "WorkspacesAvailable";
    friend bool operator==(const WorkspacesAvailable&, const WorkspacesAvailable&) = default;
  };
  // How many folders were newly shared, and one of them.
  struct SharesAdded {
    std::uint64_t count = 0;
    std::string name;
    std::string owner;
    static constexpr std::string_view kName = "SharesAdded";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SharesAdded::count, "count"),
                           base::json::required(&SharesAdded::name, "name"),
                           base::json::required(&SharesAdded::owner, "owner"));
    friend bool operator==(const SharesAdded&, const SharesAdded&) = default;
  };
  struct ShareRevoked {
    std::string name;
    static constexpr std::string_view kName = "ShareRevoked";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ShareRevoked::name, "name"));
    friend bool operator==(const ShareRevoked&, const ShareRevoked&) = default;
  };
  struct ShareRightsChanged {
    std::string name;
    bool edit = false;
    static constexpr std::string_view kName = "ShareRightsChanged";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ShareRightsChanged::name, "name"),
                           base::json::required(&ShareRightsChanged::edit, "edit"));
    friend bool operator==(const ShareRightsChanged&, const ShareRightsChanged&) = default;
  };
  // The user deleted the share's local folder.
  struct ShareFolderRemoved {
    std::string name;
    static constexpr std::string_view kName = "ShareFolderRemoved";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ShareFolderRemoved::name, "name"));
    friend bool operator==(const ShareFolderRemoved&, const ShareFolderRemoved&) = default;
  };
  struct PleskBackupRemoved {
    static constexpr std::string_view kName = "PleskBackupRemoved";
    friend bool operator==(const PleskBackupRemoved&, const PleskBackupRemoved&) = default;
  };
  struct PleskBackupFolderRemoved {
    static constexpr std::string_view kName = "PleskBackupFolderRemoved";
    friend bool operator==(const PleskBackupFolderRemoved&,
                           const PleskBackupFolderRemoved&) = default;
  };
  // Bytes needed and bytes free.
  struct PleskBackupNoSpace {
    std::uint64_t required = 0;
    std::uint64_t available = 0;
    static constexpr std::string_view kName = "PleskBackupNoSpace";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&PleskBackupNoSpace::required, "required"),
                           base::json::required(&PleskBackupNoSpace::available, "available"));
    friend bool operator==(const PleskBackupNoSpace&, const PleskBackupNoSpace&) = default;
  };
  // The user is asked whether the copy should go on.
  struct PleskBackupChoice {
    static constexpr std::string_view kName = "PleskBackupChoice";
    friend bool operator==(const PleskBackupChoice&, const PleskBackupChoice&) = default;
  };
  // What was downloaded stays at `path`.
  struct PleskBackupArchived {
    std::string path;
    static constexpr std::string_view kName = "PleskBackupArchived";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&PleskBackupArchived::path, "path"));
    friend bool operator==(const PleskBackupArchived&, const PleskBackupArchived&) = default;
  };
  struct DeviceWipeRequested {
    static constexpr std::string_view kName = "DeviceWipeRequested";
    friend bool operator==(const DeviceWipeRequested&, const DeviceWipeRequested&) = default;
  };
  // "shared" or "trash".
  struct ModuleDisabled {
    std::string module;
    static constexpr std::string_view kName = "ModuleDisabled";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ModuleDisabled::module, "module"));
    friend bool operator==(const ModuleDisabled&, const ModuleDisabled&) = default;
  };
  // The whole current list.
  struct WebTodo {
    std::vector<WebTodoItem> items;
    static constexpr std::string_view kName = "WebTodo";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&WebTodo::items, "items"));
    friend bool operator==(const WebTodo&, const WebTodo&) = default;
  };

  using Variant = std::variant<WorkspaceArchived, WorkspaceRenamed, WorkspacesUnavailable,
                               WorkspacesAvailable, SharesAdded, ShareRevoked, ShareRightsChanged,
                               ShareFolderRemoved, PleskBackupRemoved, PleskBackupFolderRemoved,
                               PleskBackupNoSpace, PleskBackupChoice, PleskBackupArchived,
                               DeviceWipeRequested, ModuleDisabled, WebTodo>;

  template <class T>
  requires std::is_constructible_v<Variant, T> ServiceNotice(T notice)
      : variant_(std::move(notice)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const ServiceNotice&, const ServiceNotice&) = default;

 private:
  Variant variant_;
};

// "DeviceWipeRequested", or ShareRightsChanged { name: "Progetti", edit: false }.
std::string debug_text(const ServiceNotice& notice);

struct ServiceEvent {
  // "personal", "ws:" and a space id, "sh:" and a share id, or "plesk".
  std::optional<std::string> perimeter;
  // The display name of the space or shared folder of the perimeter.
  std::optional<std::string> space;
  std::variant<engine::events::EngineEvent, ServiceNotice> body;

  // One flat object: "perimeter" and "space" when present, "type", then the
  // body's fields. Written for the web UI, never read back.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

  friend bool operator==(const ServiceEvent&, const ServiceEvent&) = default;
};

}  // namespace corvessa::service
