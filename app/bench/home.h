#pragma once

#include <map>
#include <string>

#include "app/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app::bench {

// A program's settings, storage, caches and output in a folder of its own,
// which lasts across its runs as a user's would.
class Home {
 public:
  Home() {
    for (const char* name : {"config", "data", "cache", "state", "output", "tmp"}) dir_.mkdir(name);
  }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> env = testing::current_environment();
    env["XDG_CONFIG_HOME"] = dir_.at("config");
    env["XDG_DATA_HOME"] = dir_.at("data");
    env["XDG_CACHE_HOME"] = dir_.at("cache");
    env["XDG_STATE_HOME"] = dir_.at("state");
    return env;
  }
  std::string config() const { return dir_.at("config"); }
  std::string output() const { return dir_.at("output"); }
  // A temporary folder for what a program leaves only while it runs.
  std::string tmp() const { return dir_.at("tmp"); }

 private:
  platform::testing::TempDir dir_;
};

}  // namespace corvessa::app::bench
