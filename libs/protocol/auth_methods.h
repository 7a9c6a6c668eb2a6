/*
 * Describes three records by their kFields lists, which tell the JSON layer how to read each one
 * from an object by key or from an array by position. A required field must be present. An
 * optional one may be null or missing from an object but keeps its place in an array, and trailing
 * fields with a default may be left out of both.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"

// Sections of the server information: sign-in methods, uploads and sharing.
// Texts are kept exactly as received.
namespace corvessa::protocol {

namespace json = base::json;

// No catch-all: an unknown kind fails the method, and with it the list.
enum class AuthMethodKind { kPassword, kWebFlow };

struct AuthMethodInfo {
  std::string id;
  AuthMethodKind kind = AuthMethodKind::kPassword;
  std::string label;
  std::optional<std::string> start_url;
  // A missing key leaves this true; null is an error and does not select the default.
  bool requires_external_browser = true;

  // Written with all five keys in declaration order, an absent start_url as null.
  static constexpr std::string_view kName = "AuthMethodInfo";
  // The order here is also the order of array elements, so moving an entry changes which arrays
  // can be read.
  static constexpr auto kFields = json::fields(
      json::required(&AuthMethodInfo::id, "id"), json::required(&AuthMethodInfo::kind, "kind"),
      json::required(&AuthMethodInfo::label, "label"),
      json::optional(&AuthMethodInfo::start_url, "start_url"),
      json::with_default(&AuthMethodInfo::requires_external_browser, "requires_external_browser"));

  friend bool operator==(const AuthMethodInfo&, const AuthMethodInfo&) = default;
};

struct UploadLimits {
  std::string tus_endpoint;
  // Takes the full 64-bit range; negative, fractional or larger numbers fail the read.
  std::uint64_t max_chunk_size = 0;
  // Absent and 0 stay distinct, so test for presence before using the number.
  std::optional<std::uint64_t> max_file_size;
  std::optional<std::uint64_t> direct_max_size;
  std::optional<std::string> direct_endpoint;

  static constexpr std::string_view kName = "UploadLimits";
  static constexpr auto kFields =
      json::fields(json::required(&UploadLimits::tus_endpoint, "tus_endpoint"),
                   json::required(&UploadLimits::max_chunk_size, "max_chunk_size"),
                   json::optional(&UploadLimits::max_file_size, "max_file_size"),
                   json::optional(&UploadLimits::direct_max_size, "direct_max_size"),
                   json::optional(&UploadLimits::direct_endpoint, "direct_endpoint"));

  friend bool operator==(const UploadLimits&, const UploadLimits&) = default;
};

struct SharedInfo {
  std::string list_endpoint;
  bool read_only = false;

  static constexpr std::string_view kName = "SharedInfo";
  static constexpr auto kFields =
      json::fields(json::with_default(&SharedInfo::list_endpoint, "list_endpoint"),
                   json::with_default(&SharedInfo::read_only, "read_only"));

  friend bool operator==(const SharedInfo&, const SharedInfo&) = default;
};

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::AuthMethodKind> {
  // Matched to the enumerators by position, so "web_flow" at index 1 is kWebFlow. A new kind needs
  // its name at the same index and a larger array size.
  static constexpr std::array<std::string_view, 2> names{"password", "web_flow"};
};

}  // namespace corvessa::base::json
