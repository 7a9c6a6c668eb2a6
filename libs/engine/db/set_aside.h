#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvessa::engine::db {

// Renames a damaged database file, and its "-wal" and "-shm" companions, to
// its name plus ".corrotto-" and `now_ms` (a companion keeps its suffix after
// the time), so that the next open creates a fresh database. Only a file that
// SQLite calls corrupt or not a database counts as damaged; any file it
// cannot judge or cannot rename is left alone. Gives the new path of the
// database file when it was moved. Call it before the database is opened.
std::optional<std::filesystem::path> set_aside_if_damaged(const std::filesystem::path& path,
                                                          std::uint64_t now_ms);

}  // namespace corvessa::engine::db
