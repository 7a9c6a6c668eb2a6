/*
 * Maps ids to database file names and paths, has a damaged database moved out of the way with a
 * warning in the log, and deletes a space's database with its companions.
 */
#include "service/fleet/state_db.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "engine/db/set_aside.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

bool passes(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string db_file_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (passes(c)) {
      out += ch;
    } else {
      // "_" is escaped too, which keeps the encoding reversible: "a.b" gives "a_2eb", while the id
      // "a_2eb" gives "a_5f2eb".
      out += fmt::format("_{:02x}", c);
    }
  }
  return out;
}

void recover_damaged_db(const std::filesystem::path& path) {
  const auto aside = engine::db::set_aside_if_damaged(path, now_ms());
  if (!aside) return;
  // Only the file name is logged, so the state directory's path stays out of the log.
  logfile::write(logfile::kWarn,
                 fmt::format("stato locale rovinato: messo da parte come {} e ripreso da capo",
                             aside->filename().string()));
}

std::filesystem::path space_db_path(const std::string& state_dir, std::string_view space_id) {
  return std::filesystem::path(state_dir) / "spazi" / (db_file_id(space_id) + ".db");
}

void delete_space_db(const std::string& state_dir, std::string_view space_id) {
  const std::string db = space_db_path(state_dir, space_id).string();
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    // Each removal has its own error code, so a companion that does not exist does not stop the
    // others.
    std::error_code ignored;
    std::filesystem::remove(db + std::string(suffix), ignored);
  }
}

}  // namespace corvessa::service::fleet
