#pragma once

#include <string_view>

namespace corvessa::engine::db {

// Keys of the meta table.
inline constexpr std::string_view kMetaSchemaVersion = "schema_version";
inline constexpr std::string_view kMetaCursor = "cursor";
inline constexpr std::string_view kMetaRootId = "root_id";
inline constexpr std::string_view kMetaSelective = "selective";
inline constexpr std::string_view kMetaEvicting = "evicting";
inline constexpr std::string_view kMetaGuardSeen = "guard_seen";
inline constexpr std::string_view kMetaGuardPaused = "guard_paused";
inline constexpr std::string_view kMetaGuardReported = "guard_reported";
inline constexpr std::string_view kMetaGuardRestore = "guard_restore";
inline constexpr std::string_view kMetaGuardReport = "guard_report";
inline constexpr std::string_view kMetaLastNameConflict = "last_name_conflict";

// The schema version this program writes and accepts.
inline constexpr std::string_view kSchemaVersion = "1";

// The meta statements. Code that runs them itself, inside or outside a
// transaction, uses these same texts so that they share cached statements.
inline constexpr std::string_view kMetaGetSql = "SELECT value FROM meta WHERE key=?1";
inline constexpr std::string_view kMetaSetSql =
    "INSERT INTO meta(key,value) VALUES(?1,?2)\n"
    "ON CONFLICT(key) DO UPDATE SET value=excluded.value";
inline constexpr std::string_view kMetaDelSql = "DELETE FROM meta WHERE key=?1";
inline constexpr std::string_view kMetaDeleteSql = "DELETE FROM meta WHERE key = ?1";

}  // namespace corvessa::engine::db
