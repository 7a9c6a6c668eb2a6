/*
 * Builds the path segments of a request by putting the prefix of the addressed archive part before
 * the caller's own segments.
 */
#include "http/scope.h"

namespace corvessa::http {
namespace {

// There is no catch-all overload, so a new alternative in Scope::kind does not compile until it
// has a prefix here.
struct Prefix {
  std::vector<std::string> operator()(const Scope::Personal&) const { return {}; }
  std::vector<std::string> operator()(const Scope::Workspace& w) const {
    return {"workspaces", w.id};
  }
  std::vector<std::string> operator()(const Scope::Shared& s) const { return {"shared", s.id}; }
  std::vector<std::string> operator()(const Scope::PleskBackup&) const { return {"plesk-backup"}; }
};

}  // namespace

std::vector<std::string> Scope::scoped(std::vector<std::string> segments) const {
  std::vector<std::string> path = std::visit(Prefix{}, kind);
  path.insert(path.end(), std::make_move_iterator(segments.begin()),
              std::make_move_iterator(segments.end()));
  return path;
}

}  // namespace corvessa::http
