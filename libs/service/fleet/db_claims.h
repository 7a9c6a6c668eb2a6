#pragma once

#include <filesystem>
#include <set>

namespace corvessa::service::fleet {

// The state databases the fleet's open perimeters work on. Two perimeters on
// one database would overwrite each other's state, so a second claim of a
// database already in use is refused.
class DatabaseClaims {
 public:
  // False when the database is already claimed, under any spelling of its
  // path.
  bool claim(const std::filesystem::path& db);
  void release(const std::filesystem::path& db);

 private:
  std::set<std::filesystem::path> claimed_;
};

}  // namespace corvessa::service::fleet
