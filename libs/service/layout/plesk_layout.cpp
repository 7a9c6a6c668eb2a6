#include "service/layout/plesk_layout.h"

#include "service/layout/layout_file.h"
#include "service/layout/naming.h"

namespace corvessa::service::layout {
namespace {

constexpr std::string_view kAskLine =
    "cartella Backup Plesk: dalla 1.4.0 esclusa di default, si chiede se continuare";
constexpr std::string_view kExcludedLine = "cartella Backup Plesk: esclusa di default (1.4.0)";

}  // namespace

PleskLayout PleskLayout::load(const std::string& state_dir) {
  return load_layout<PleskLayout>(state_dir, kFile);
}

std::expected<void, platform::FsError> PleskLayout::save(const std::string& state_dir) const {
  return save_layout(*this, state_dir, kFile);
}

std::optional<std::string_view> PleskLayout::migrate_version() {
  if (version != 0) return std::nullopt;
  if (folder_name && !deselected) {
    ask_continue = true;
  } else {
    deselected = true;
  }
  version = 1;
  return ask_continue ? kAskLine : kExcludedLine;
}

bool PleskLayout::names_are_components() const {
  for (const std::optional<std::string>* name :
       {&folder_name, &aside_name, &pending_removal, &archive_name, &pending_archive}) {
    if (*name && !is_single_component(**name)) return false;
  }
  return true;
}

}  // namespace corvessa::service::layout
