/*
 * Finds out how the running program was installed and derives from it which packages to look for
 * and whether the client may replace its own file. Installation::current gathers the facts from
 * the process and its configuration, and plan_for decides on them alone plus the file system. A
 * target needs both checks to pass: runs_inside for the origin of the variables,
 * self_update_target for the file.
 */
#include "desktop/update/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/json/parse.h"
#include "desktop/start/app_config.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::string_view kStableEndpoint = "/stable/latest.json";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Installation Installation::current() {
  // If the link cannot be read, the path stays empty; runs_inside refuses an empty program, so the
  // client does not replace itself.
  std::error_code ignored;
  return {.version = std::string(app_config::kVersion),
          .kind = start::package_kind(),
          .appimage = environment("APPIMAGE"),
          .appdir = environment("APPDIR"),
          .program = std::filesystem::read_symlink("/proc/self/exe", ignored),
          .builtin_base = update_server(app_config::text())};
}

UpdatePlan plan_for(const Installation& installation) {
  const bool appimage = start::is_appimage(installation.kind, installation.appimage.has_value());
  UpdatePlan plan;
  // An AppImage known only by its variable looks for the general package alone; every other
  // installation tries the AppImage key first.
  if (appimage && installation.kind == start::PackageKind::kUnknown) {
    plan.platform_keys = {std::string(kPlatform)};
  } else {
    plan.platform_keys = {std::string(kAppImagePlatform), std::string(kPlatform)};
  }
  if (appimage && runs_inside(installation.appdir, installation.program)) {
    plan.target = self_update_target(installation.appimage);
  }
  return plan;
}

std::optional<std::filesystem::path> self_update_target(
    const std::optional<std::string>& appimage) {
  if (!appimage || appimage->empty()) return std::nullopt;
  const std::filesystem::path file(*appimage);
  // A relative path would depend on the working directory, and one ending in a slash names no
  // file.
  if (!file.is_absolute() || !file.has_filename()) return std::nullopt;
  struct stat status;
  // lstat does not follow a symbolic link, so a link is refused: the rename would replace the link
  // and not the file it points to.
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // The new file is renamed over the old one, so the folder must be writable too.
  if (::access(file.c_str(), W_OK) != 0 || ::access(file.parent_path().c_str(), W_OK | X_OK) != 0) {
    return std::nullopt;
  }
  return file;
}

bool runs_inside(const std::optional<std::string>& appdir, const std::filesystem::path& program) {
  if (!appdir || appdir->empty() || program.empty()) return false;
  std::error_code error;
  // Resolves links and ".." so that "montato/../corvessa" does not count as inside "montato".
  // Unlike canonical, it accepts a path whose last parts do not exist.
  const std::filesystem::path root = std::filesystem::weakly_canonical(*appdir, error);
  if (error || !root.is_absolute()) return false;
  const std::filesystem::path file = std::filesystem::weakly_canonical(program, error);
  if (error) return false;
  // Compares whole path components, not characters, so "montato-2" is not taken for "montato". The
  // program is inside when every component of the root was matched.
  const auto [end, unused] = std::ranges::mismatch(root, file);
  return end == root.end();
}

std::string update_server(std::string_view config) {
  const auto parsed = base::json::parse(config);
  if (!parsed) return {};
  // Each step yields null when a member is missing or has the wrong type, and the null is carried
  // down to the single test below. Only the first endpoint counts.
  const base::json::Value* plugins = parsed->find("plugins");
  const base::json::Value* updater = plugins != nullptr ? plugins->find("updater") : nullptr;
  const base::json::Value* endpoints = updater != nullptr ? updater->find("endpoints") : nullptr;
  const base::json::Array* list = endpoints != nullptr ? endpoints->as_array() : nullptr;
  const std::string* first =
      list != nullptr && !list->empty() ? list->front().as_string() : nullptr;
  if (first == nullptr || !first->ends_with(kStableEndpoint)) return {};
  return first->substr(0, first->size() - kStableEndpoint.size());
}

}  // namespace corvessa::desktop::update
