#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvessa::service::fleet {

// The file name part of a perimeter's state database. ASCII letters, digits
// and "-" stay; every other byte becomes "_" and its two hex digits, so two
// ids never share a database while plain ids keep their readable names.
std::string db_file_id(std::string_view id);

// Sets a damaged state database aside, so that its perimeter starts again
// from an empty one instead of failing for ever. Call before the engine opens.
void recover_damaged_db(const std::filesystem::path& path);

}  // namespace corvessa::service::fleet
