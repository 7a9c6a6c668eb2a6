#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// What several parts of the fleet share.
namespace corvessa::service::fleet {

inline constexpr std::uint64_t kDayMs = 86'400'000;

// Logged when the synchronised folder is not the one the account owns.
inline constexpr std::string_view kUnreachableRoot = "cartella sincronizzata non raggiungibile";

// A folder there, following links; false on any error.
inline bool is_dir(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace corvessa::service::fleet
