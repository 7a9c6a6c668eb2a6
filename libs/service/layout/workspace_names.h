#pragma once

#include <string>

namespace corvessa::service::layout {

// The names of the client's own folders in the user's language, filled by the
// desktop layer from its text catalogue; the defaults are the Italian texts.
struct WorkspaceNames {
  // The folder that holds one folder per space.
  std::string workspaces_folder = "Spazi di lavoro";
  // Put in parentheses behind a name that is already taken.
  std::string app_label = "Corvessa";
  // Receives set-aside spaces and website-backup copies.
  std::string archive_folder = "Non più sincronizzati";
  // The folder that holds one folder per share.
  std::string shared_folder = "Condivisi con me";
  // Receives the local copies of shares no longer synchronised.
  std::string shared_aside_folder = "Copie locali non sincronizzate";
  // A share's folder; "{name}" and "{owner}" stand literally in the text.
  std::string share_folder_template = "{name} (di {owner})";
  // Receives the local copies of the website-backup folder.
  std::string plesk_aside_folder = "Backup Plesk - copie locali";

  friend bool operator==(const WorkspaceNames&, const WorkspaceNames&) = default;
};

}  // namespace corvessa::service::layout
