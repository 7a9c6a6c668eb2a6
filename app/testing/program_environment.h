#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "app/testing/child_process.h"

namespace corvessa::app::testing {

// The environment of a program a test starts as a user living in `home`:
// the per-user folders where a desktop keeps them, made there; English texts;
// the loopback archive's plain HTTP allowed.
inline std::map<std::string, std::string> program_environment(const std::filesystem::path& home) {
  std::map<std::string, std::string> env = current_environment();
  env["HOME"] = home.string();
  const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", ".config"},
                                                         {"XDG_DATA_HOME", ".local/share"},
                                                         {"XDG_CACHE_HOME", ".cache"}};
  for (const auto& [name, folder] : folders) {
    std::filesystem::create_directories(home / folder);
    env[name] = (home / folder).string();
  }
  env["LANG"] = "C.UTF-8";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.erase(name);
  env["CORVESSA_LOOPBACK_HTTP"] = "1";
  // GTK's and WebKit's caches live as long as the process.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  return env;
}

}  // namespace corvessa::app::testing
