#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/start/package_kind.h"

namespace corvessa::desktop::update {

inline constexpr std::string_view kAppImagePlatform = "linux-x86_64-appimage";
inline constexpr std::string_view kPlatform = "linux-x86_64";

// What an update check needs to know about the running program.
struct Installation {
  // The application's own version.
  std::string version;
  start::PackageKind kind = start::PackageKind::kUnknown;
  // The variable APPIMAGE, when set (empty included).
  std::optional<std::string> appimage;
  // The variable APPDIR: where the runtime mounted the image.
  std::optional<std::string> appdir;
  // The running executable.
  std::filesystem::path program;
  // The update server's https address without a path.
  std::string builtin_base;

  // This process's.
  static Installation current();
};

// Which packages a check looks for, and who installs the one it finds.
struct UpdatePlan {
  // Most specific first.
  std::vector<std::string> platform_keys;
  // The AppImage file the client replaces itself; none when the user
  // installs new versions by hand.
  std::optional<std::filesystem::path> target;
};

UpdatePlan plan_for(const Installation& installation);

// The file APPIMAGE names, when the client may replace it: a non-empty
// absolute path of a regular file that the user may write, in a folder the
// user may write. Being set at all is what tells an AppImage; that alone
// says nothing about which file to overwrite.
std::optional<std::filesystem::path> self_update_target(const std::optional<std::string>& appimage);

// True when `program` lies inside the image mounted at `appdir`. Variables
// inherited from another AppImage, a terminal or an editor say, name that
// program's file, which the client must never replace.
bool runs_inside(const std::optional<std::string>& appdir, const std::filesystem::path& program);

// The update server of the configuration text: its stable endpoint without
// "/stable/latest.json"; empty when the text holds none.
std::string update_server(std::string_view config);

}  // namespace corvessa::desktop::update
