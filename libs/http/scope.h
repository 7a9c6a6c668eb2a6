#pragma once

#include <string>
#include <variant>
#include <vector>

namespace corvessa::http {

// Which part of the archive a client addresses.
struct Scope {
  struct Personal {};
  struct Workspace {
    std::string id;
  };
  // The id holds ASCII digits only.
  struct Shared {
    std::string id;
  };
  struct PleskBackup {};

  std::variant<Personal, Workspace, Shared, PleskBackup> kind;

  // The prefix of the scope's request paths followed by `segments`.
  std::vector<std::string> scoped(std::vector<std::string> segments) const;
};

}  // namespace corvessa::http
