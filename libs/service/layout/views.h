#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

// The shares and website-backup sections of the status the UI shows; written
// as compact JSON, never read back.
namespace corvessa::service::layout {

namespace json = base::json;

// One share.
struct ShareView {
  std::string id;
  // On the server.
  std::string name;
  std::string owner;
  // As the server gave it.
  std::optional<std::string> shared_at;
  // The user may change the share's content.
  bool edit = false;
  // Synchronised on this computer.
  bool selected = false;
  // Relative to the synchronised folder.
  std::optional<std::string> folder;
  // In bytes, when the server tells it.
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> files;

  static constexpr std::string_view kName = "ShareView";
  static constexpr auto kFields = json::fields(
      json::required(&ShareView::id, "id"), json::required(&ShareView::name, "name"),
      json::required(&ShareView::owner, "owner"),
      json::optional(&ShareView::shared_at, "shared_at"), json::required(&ShareView::edit, "edit"),
      json::required(&ShareView::selected, "selected"),
      json::optional(&ShareView::folder, "folder"), json::optional(&ShareView::size, "size"),
      json::optional(&ShareView::files, "files"));

  friend bool operator==(const ShareView&, const ShareView&) = default;
};

struct SharesView {
  // The shares module is on for the account (false while undecided).
  bool available = false;
  // The shares folder at the top of the synchronised folder.
  std::optional<std::string> folder_name;
  // The folder for local copies of shares, inside the shares folder; absent
  // while there is no shares folder.
  std::optional<std::string> aside_folder;
  // In the order of the server's list.
  std::vector<ShareView> shares;

  static constexpr std::string_view kName = "SharesView";
  static constexpr auto kFields =
      json::fields(json::required(&SharesView::available, "available"),
                   json::optional(&SharesView::folder_name, "folder_name"),
                   json::optional(&SharesView::aside_folder, "aside_folder"),
                   json::required(&SharesView::shares, "shares"));

  friend bool operator==(const SharesView&, const SharesView&) = default;
};

// Why the website-backup copy is held back.
struct NoSpaceView {
  // Bytes that must be free to go on.
  std::uint64_t required = 0;
  // Bytes free at the last check.
  std::uint64_t available = 0;

  static constexpr std::string_view kName = "NoSpaceView";
  static constexpr auto kFields =
      json::fields(json::required(&NoSpaceView::required, "required"),
                   json::required(&NoSpaceView::available, "available"));

  friend bool operator==(const NoSpaceView&, const NoSpaceView&) = default;
};

struct PleskBackupView {
  // The module is on and the server offers a website-backup folder.
  bool available = false;
  // The copy is wanted.
  bool selected = false;
  // The user has to be asked whether to keep the copy.
  bool ask_continue = false;
  // Of the server folder; 0 without one.
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  // The local copy's folder.
  std::optional<std::string> folder;
  // The folder for local copies of the copy, only while it exists.
  std::optional<std::string> aside_folder;
  // Present while the copy is held back for lack of disk space.
  std::optional<NoSpaceView> no_space;

  static constexpr std::string_view kName = "PleskBackupView";
  static constexpr auto kFields =
      json::fields(json::required(&PleskBackupView::available, "available"),
                   json::required(&PleskBackupView::selected, "selected"),
                   json::required(&PleskBackupView::ask_continue, "ask_continue"),
                   json::required(&PleskBackupView::size, "size"),
                   json::required(&PleskBackupView::files, "files"),
                   json::optional(&PleskBackupView::folder, "folder"),
                   json::optional(&PleskBackupView::aside_folder, "aside_folder"),
                   json::optional(&PleskBackupView::no_space, "no_space"));

  friend bool operator==(const PleskBackupView&, const PleskBackupView&) = default;
};

}  // namespace corvessa::service::layout
