#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/error.h"
#include "base/json/value.h"

// Sections of the server information: legal pages, folder depth, deletion and
// trash. Addresses are kept as received; they are checked where they are used.
namespace corvessa::protocol {

struct LegalUrls {
  std::string terms;
  std::string privacy;
  std::string cookies;
  std::string acceptable_use;
  std::optional<std::string> acceptance;

  static constexpr std::array<std::string_view, 5> kKeys{"terms", "privacy", "cookies",
                                                         "acceptable_use", "acceptance"};
  static std::expected<LegalUrls, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const LegalUrls&, const LegalUrls&) = default;
};

struct ServerLimits {
  // 0 means no limit.
  std::optional<std::uint32_t> max_folder_depth;

  static constexpr std::array<std::string_view, 1> kKeys{"max_folder_depth"};
  static std::expected<ServerLimits, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const ServerLimits&, const ServerLimits&) = default;
};

// Carried with the server information; the client states recursion in every
// delete request itself.
struct DeleteInfo {
  bool recursive_default = false;
  std::optional<std::string> explicit_recursive_from_version;

  static constexpr std::array<std::string_view, 2> kKeys{"recursive_default",
                                                         "explicit_recursive_from_version"};
  static std::expected<DeleteInfo, base::json::Error> from_json(const base::json::Value& v);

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

  static constexpr std::array<std::string_view, 7> kKeys{
      "list_endpoint",    "restore_endpoint",    "page_max",          "restore_max_items",
      "permanent_delete", "operation_id_header", "operation_id_ttl_s"};
  static std::expected<TrashLimits, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const TrashLimits&, const TrashLimits&) = default;
};

}  // namespace corvessa::protocol
