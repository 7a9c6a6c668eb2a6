/*
 * Works out the configuration, data and cache folders once, at construction. Each comes from its
 * XDG variable or, failing that, from a fixed folder below the home, and has no value when both
 * are missing. The environment and the account lookup are passed in as functions, so the rules can
 * run without the real process environment.
 */
#include "desktop/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "desktop/start/app_config.h"

namespace corvessa::desktop {
namespace {

// A relative path counts as unset, so the fallback applies.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& text) {
  if (!text || !std::filesystem::path(*text).is_absolute()) return std::nullopt;
  return std::filesystem::path(*text);
}

std::optional<std::string> process_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

std::optional<std::string> password_database_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry;
  passwd* found = nullptr;
  // getpwuid_r returns its error code directly; ERANGE means the buffer was too small, so it
  // doubles and tries again.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  // pw_dir points into the local buffer, so the text is copied into the returned string.
  return found->pw_dir;
}

// The application's folder in `base`, else in `fallback` below the home.
std::optional<std::filesystem::path> app_folder(const std::optional<std::filesystem::path>& base,
                                                const std::optional<std::filesystem::path>& home,
                                                const char* fallback) {
  if (base) return *base / app_config::kIdentifier;
  if (home) return *home / fallback / app_config::kIdentifier;
  return std::nullopt;
}

}  // namespace

XdgPaths::XdgPaths() : XdgPaths(process_variable, password_database_home) {}

XdgPaths::XdgPaths(const Environment& env, const AccountHome& account_home) {
  home_ = absolute(env("HOME"));
  // The password database is asked only when HOME gives no absolute path.
  if (!home_) home_ = absolute(account_home());
  config_ = app_folder(absolute(env("XDG_CONFIG_HOME")), home_, ".config");
  data_ = app_folder(absolute(env("XDG_DATA_HOME")), home_, ".local/share");
  cache_ = app_folder(absolute(env("XDG_CACHE_HOME")), home_, ".cache");
}

}  // namespace corvessa::desktop
