#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/ports/paths.h"

namespace corvessa::desktop {

// The folders the XDG base-directory rules give for the application
// identifier, worked out once at construction. A variable counts only with
// an absolute path: a relative one would name a folder that moves with the
// working directory.
class XdgPaths final : public Paths {
 public:
  // One environment variable; none when unset.
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  // The home folder the password database records for the user, if any.
  using AccountHome = std::function<std::optional<std::string>()>;

  // The process's environment and password database.
  XdgPaths();
  XdgPaths(const Environment& env, const AccountHome& account_home);

  // $HOME, else the password database's home folder.
  std::optional<std::filesystem::path> home() const override { return home_; }
  // $XDG_CONFIG_HOME, else the home's ".config"; then "it.corvessa.desktop".
  std::optional<std::filesystem::path> config_dir() const override { return config_; }
  // $XDG_DATA_HOME, else the home's ".local/share"; then "it.corvessa.desktop".
  std::optional<std::filesystem::path> data_dir() const override { return data_; }
  // $XDG_CACHE_HOME, else the home's ".cache"; then "it.corvessa.desktop".
  std::optional<std::filesystem::path> cache_dir() const override { return cache_; }

 private:
  std::optional<std::filesystem::path> home_;
  std::optional<std::filesystem::path> config_;
  std::optional<std::filesystem::path> data_;
  std::optional<std::filesystem::path> cache_;
};

}  // namespace corvessa::desktop
