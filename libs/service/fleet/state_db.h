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

// A space's database in the account's state directory, and its removal with
// its companion files; errors are ignored.
std::filesystem::path space_db_path(const std::string& state_dir, std::string_view space_id);
void delete_space_db(const std::string& state_dir, std::string_view space_id);

}  // namespace corvessa::service::fleet
