/*
 * Compares databases by a normalised path, so that two spellings of one file count as one claim.
 */
#include "service/fleet/db_claims.h"

#include <system_error>

namespace corvessa::service::fleet {
namespace {

std::filesystem::path identity(const std::filesystem::path& db) {
  // weakly_canonical also accepts a path whose last parts do not exist yet, as before a database
  // is created.
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(db, error);
  if (error) return std::filesystem::absolute(db, error).lexically_normal();
  return canonical;
}

}  // namespace

bool DatabaseClaims::claim(const std::filesystem::path& db) {
  return claimed_.insert(identity(db)).second;
}

void DatabaseClaims::release(const std::filesystem::path& db) { claimed_.erase(identity(db)); }

}  // namespace corvessa::service::fleet
