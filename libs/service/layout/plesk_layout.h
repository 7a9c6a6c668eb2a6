#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/fs_error.h"

namespace corvessa::service::layout {

namespace json = base::json;

// What the client decided about the local copy of the website backups, kept
// in "backup-plesk.json" in the account's state directory. Every name is one
// folder at the top of the local root.
struct PleskLayout {
  // The copy's folder; absent while none is chosen.
  std::optional<std::string> folder_name;
  // Receives local copies set aside by the website-backup engine.
  std::optional<std::string> aside_name;
  // The copy is not to be synchronised.
  bool deselected = false;
  // The server folder the copy belongs to.
  std::optional<std::string> folder_id;
  // The engine has opened the folder once: a created folder that is gone was
  // deleted by the user.
  bool created = false;
  // A folder waiting to be deleted.
  std::optional<std::string> pending_removal;
  // 0 before the version-1 rules, 1 after.
  std::uint32_t version = 0;
  // The user has to be asked whether to keep synchronising the copy ...
  bool ask_continue = false;
  // ... and has been asked once.
  bool ask_notified = false;
  // The folder into which the copy is set aside.
  std::optional<std::string> archive_name;
  // A folder waiting to be moved into the archive folder.
  std::optional<std::string> pending_archive;

  static constexpr std::string_view kFile = "backup-plesk.json";

  // Never fails: see `load_layout`.
  static PleskLayout load(const std::string& state_dir);
  // Nothing is logged here; the previous file stays when a step fails.
  std::expected<void, platform::FsError> save(const std::string& state_dir) const;

  // The version-1 rules, applied once to a layout of version 0: a copy that
  // was synchronised makes the user be asked whether to keep it, anything
  // else is deselected. Gives the line to log as INFO when they ran now (the
  // caller then saves), none for a layout already past version 0.
  std::optional<std::string_view> migrate_version();

  // Every folder name is one path component.
  bool names_are_components() const;

  static constexpr std::string_view kName = "PleskLayout";
  static constexpr auto kFields =
      json::fields(json::with_default(&PleskLayout::folder_name, "folder_name"),
                   json::with_default(&PleskLayout::aside_name, "aside_name"),
                   json::with_default(&PleskLayout::deselected, "deselected"),
                   json::with_default(&PleskLayout::folder_id, "folder_id"),
                   json::with_default(&PleskLayout::created, "created"),
                   json::with_default(&PleskLayout::pending_removal, "pending_removal"),
                   json::with_default(&PleskLayout::version, "version"),
                   json::with_default(&PleskLayout::ask_continue, "ask_continue"),
                   json::with_default(&PleskLayout::ask_notified, "ask_notified"),
                   json::with_default(&PleskLayout::archive_name, "archive_name"),
                   json::with_default(&PleskLayout::pending_archive, "pending_archive"));

  friend bool operator==(const PleskLayout&, const PleskLayout&) = default;
};

}  // namespace corvessa::service::layout
