#pragma once

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "service/protection.h"

// What the desktop layer asks of a running service, and what the service
// channel carries to the loop.
namespace corvessa::service {

class Command {
 public:
  // The variants without fields carry only their name; the others are records.

  // One round over every perimeter, now.
  struct SyncNow {
    static constexpr std::string_view kName = "SyncNow";
    friend bool operator==(const SyncNow&, const SyncNow&) = default;
  };
  struct Pause {
    static constexpr std::string_view kName = "Pause";
    friend bool operator==(const Pause&, const Pause&) = default;
  };
  struct Resume {
    static constexpr std::string_view kName = "Resume";
    friend bool operator==(const Resume&, const Resume&) = default;
  };
  // `id` as the mass-change views list it.
  struct ResolveMassChange {
    std::string id;
    bool accept = false;
    static constexpr std::string_view kName = "ResolveMassChange";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ResolveMassChange::id, "id"),
                           base::json::required(&ResolveMassChange::accept, "accept"));
    friend bool operator==(const ResolveMassChange&, const ResolveMassChange&) = default;
  };
  // Uploads held by a quota, storage or space-not-configured pause.
  struct RetryUploads {
    static constexpr std::string_view kName = "RetryUploads";
    friend bool operator==(const RetryUploads&, const RetryUploads&) = default;
  };
  struct RetryFailedItems {
    static constexpr std::string_view kName = "RetryFailedItems";
    friend bool operator==(const RetryFailedItems&, const RetryFailedItems&) = default;
  };
  struct SetSelection {
    // Folder ids kept online only.
    std::vector<std::string> online_only;
    // Space id to whether it is synchronised.
    std::map<std::string, bool> workspaces;
    static constexpr std::string_view kName = "SetSelection";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SetSelection::online_only, "online_only"),
                           base::json::required(&SetSelection::workspaces, "workspaces"));
    friend bool operator==(const SetSelection&, const SetSelection&) = default;
  };
  struct SetWorkspaceSelected {
    std::string id;
    bool selected = false;
    static constexpr std::string_view kName = "SetWorkspaceSelected";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SetWorkspaceSelected::id, "id"),
                           base::json::required(&SetWorkspaceSelected::selected, "selected"));
    friend bool operator==(const SetWorkspaceSelected&, const SetWorkspaceSelected&) = default;
  };
  // By share id.
  struct SetShareSelected {
    std::string id;
    bool selected = false;
    static constexpr std::string_view kName = "SetShareSelected";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SetShareSelected::id, "id"),
                           base::json::required(&SetShareSelected::selected, "selected"));
    friend bool operator==(const SetShareSelected&, const SetShareSelected&) = default;
  };
  struct SetPleskBackupSelected {
    bool selected = false;
    static constexpr std::string_view kName = "SetPleskBackupSelected";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SetPleskBackupSelected::selected, "selected"));
    friend bool operator==(const SetPleskBackupSelected&, const SetPleskBackupSelected&) = default;
  };
  // The answer to whether the website-backup copy should go on.
  struct PleskBackupChoice {
    bool keep = false;
    static constexpr std::string_view kName = "PleskBackupChoice";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&PleskBackupChoice::keep, "keep"));
    friend bool operator==(const PleskBackupChoice&, const PleskBackupChoice&) = default;
  };
  struct LegalPageOpened {
    static constexpr std::string_view kName = "LegalPageOpened";
    friend bool operator==(const LegalPageOpened&, const LegalPageOpened&) = default;
  };
  struct SetProtection {
    ProtectionSettings protection;
    static constexpr std::string_view kName = "SetProtection";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&SetProtection::protection, "protection"));
    friend bool operator==(const SetProtection&, const SetProtection&) = default;
  };
  // True: uploads go on; false: the upload guard's pause stays.
  struct ResolveUploadGuard {
    bool resume = false;
    static constexpr std::string_view kName = "ResolveUploadGuard";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ResolveUploadGuard::resume, "resume"));
    friend bool operator==(const ResolveUploadGuard&, const ResolveUploadGuard&) = default;
  };
  // Ends the service loop.
  struct Shutdown {
    static constexpr std::string_view kName = "Shutdown";
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };

  using Variant =
      std::variant<SyncNow, Pause, Resume, ResolveMassChange, RetryUploads, RetryFailedItems,
                   SetSelection, SetWorkspaceSelected, SetShareSelected, SetPleskBackupSelected,
                   PleskBackupChoice, LegalPageOpened, SetProtection, ResolveUploadGuard, Shutdown>;

  // The "command" tags, in variant order.
  static constexpr std::array<std::string_view, std::variant_size_v<Variant>> kTags{
      "sync_now",
      "pause",
      "resume",
      "resolve_mass_change",
      "retry_uploads",
      "retry_failed_items",
      "set_selection",
      "set_workspace_selected",
      "set_share_selected",
      "set_plesk_backup_selected",
      "plesk_backup_choice",
      "legal_page_opened",
      "set_protection",
      "resolve_upload_guard",
      "shutdown",
  };

  template <class T>
  requires std::is_constructible_v<Variant, T> Command(T command) : variant_(std::move(command)) {}

  // An object with the tag under "command" anywhere among the fields (other
  // keys are ignored), or an array of the tag and then every field in order.
  // Every field is required, exactly once, with its exact type.
  static std::expected<Command, base::json::Error> from_json(const base::json::Value& v);

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const Command&, const Command&) = default;

 private:
  Variant variant_;
};

// "Pause", or ResolveMassChange { id: "x", accept: true } for a command with
// fields.
std::string debug_text(const Command& command);

// What the service channel carries: a command, or a signal of the file
// watcher.
class Msg {
 public:
  // A change under the local root, outside the staging folder.
  struct LocalChange {
    friend bool operator==(const LocalChange&, const LocalChange&) = default;
  };
  // The watcher ran out of inotify watches or of file descriptors.
  struct WatchLimit {
    friend bool operator==(const WatchLimit&, const WatchLimit&) = default;
  };

  using Variant = std::variant<Command, LocalChange, WatchLimit>;

  template <class T>
  requires std::is_constructible_v<Variant, T> Msg(T message) : variant_(std::move(message)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const Msg&, const Msg&) = default;

 private:
  Variant variant_;
};

}  // namespace corvessa::service
