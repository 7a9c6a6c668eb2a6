#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::service::testing {

// The lines of the log file "dati/logs/corvessa.log" under `dir` that hold `text`.
inline std::vector<std::string> log_lines_with(const platform::testing::TempDir& dir,
                                               std::string_view text) {
  std::vector<std::string> found;
  std::istringstream in(dir.read("dati/logs/corvessa.log"));
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

}  // namespace corvessa::service::testing
