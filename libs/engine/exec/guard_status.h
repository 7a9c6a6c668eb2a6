#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/reports.h"

namespace corvessa::engine::exec {

// Why the upload guard holds every change towards the server.
struct UploadGuardInfo {
  std::vector<std::string> paths;
  // Absent when the server said nothing about a restore point.
  std::optional<protocol::RestorePoint> restore_point_url;
  // Signs counted at the pause, by kind.
  std::uint64_t modified = 0;
  std::uint64_t suspicious = 0;
  std::uint64_t ransomware = 0;
  std::uint64_t encrypted = 0;
  // Absent until the server answered the report.
  std::optional<bool> reported;
  friend bool operator==(const UploadGuardInfo&, const UploadGuardInfo&) = default;
};

}  // namespace corvessa::engine::exec
