#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"

// Sections of the server information: legal pages, folder depth, deletion and
// trash. Addresses are kept as received; they are checked where they are used.
namespace corvessa::protocol {

namespace json = base::json;

struct LegalUrls {
  std::string terms;
  std::string privacy;
  std::string cookies;
  std::string acceptable_use;
  std::optional<std::string> acceptance;

  static constexpr std::string_view kName = "LegalUrls";
  static constexpr auto kFields = json::fields(
      json::required(&LegalUrls::terms, "terms"), json::required(&LegalUrls::privacy, "privacy"),
      json::required(&LegalUrls::cookies, "cookies"),
      json::required(&LegalUrls::acceptable_use, "acceptable_use"),
      json::optional(&LegalUrls::acceptance, "acceptance"));

  friend bool operator==(const LegalUrls&, const LegalUrls&) = default;
};

struct ServerLimits {
  // 0 means no limit.
  std::optional<std::uint32_t> max_folder_depth;

  static constexpr std::string_view kName = "ServerLimits";
  static constexpr auto kFields =
      json::fields(json::optional(&ServerLimits::max_folder_depth, "max_folder_depth"));

  friend bool operator==(const ServerLimits&, const ServerLimits&) = default;
};

// Carried with the server information; the client states recursion in every
// delete request itself.
struct DeleteInfo {
  bool recursive_default = false;
  std::optional<std::string> explicit_recursive_from_version;

  static constexpr std::string_view kName = "DeleteInfo";
  static constexpr auto kFields =
      json::fields(json::with_default(&DeleteInfo::recursive_default, "recursive_default"),
                   json::optional(&DeleteInfo::explicit_recursive_from_version,
                                  "explicit_recursive_from_version"));

  friend bool operator==(const DeleteInfo&, const DeleteInfo&) = default;
};

// Paths of the trash listing and restore when the server names none.
std::string default_trash_list();
std::string default_trash_restore();

// A missing key takes its default; null fails.
struct TrashLimits {
  std::string list_endpoint = default_trash_list();
  std::string restore_endpoint = default_trash_restore();
  std::uint32_t page_max = 500;
  std::uint32_t restore_max_items = 100;
  bool permanent_delete = false;
  // Only its presence counts, an empty string included.
  std::optional<std::string> operation_id_header;
  std::optional<std::uint32_t> operation_id_ttl_s;

  static constexpr std::string_view kName = "TrashLimits";
  static constexpr auto kFields =
      json::fields(json::with_default(&TrashLimits::list_endpoint, "list_endpoint"),
                   json::with_default(&TrashLimits::restore_endpoint, "restore_endpoint"),
                   json::with_default(&TrashLimits::page_max, "page_max"),
                   json::with_default(&TrashLimits::restore_max_items, "restore_max_items"),
                   json::with_default(&TrashLimits::permanent_delete, "permanent_delete"),
                   json::optional(&TrashLimits::operation_id_header, "operation_id_header"),
                   json::optional(&TrashLimits::operation_id_ttl_s, "operation_id_ttl_s"));

  friend bool operator==(const TrashLimits&, const TrashLimits&) = default;
};

}  // namespace corvessa::protocol
