#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/enum.h"
#include "base/json/error.h"
#include "base/json/value.h"

// Sections of the server information: sign-in methods, uploads and sharing.
// Texts are kept exactly as received.
namespace corvessa::protocol {

// No catch-all: an unknown kind fails the method, and with it the list.
enum class AuthMethodKind { kPassword, kWebFlow };

struct AuthMethodInfo {
  std::string id;
  AuthMethodKind kind = AuthMethodKind::kPassword;
  std::string label;
  std::optional<std::string> start_url;
  bool requires_external_browser = true;

  static constexpr std::array<std::string_view, 5> kKeys{"id", "kind", "label", "start_url",
                                                         "requires_external_browser"};
  static std::expected<AuthMethodInfo, base::json::Error> from_json(const base::json::Value& v);
  // All five keys in declaration order; an absent start_url as null.
  base::json::Value to_json() const;

  friend bool operator==(const AuthMethodInfo&, const AuthMethodInfo&) = default;
};

struct UploadLimits {
  std::string tus_endpoint;
  std::uint64_t max_chunk_size = 0;
  std::optional<std::uint64_t> max_file_size;
  std::optional<std::uint64_t> direct_max_size;
  std::optional<std::string> direct_endpoint;

  static constexpr std::array<std::string_view, 5> kKeys{
      "tus_endpoint", "max_chunk_size", "max_file_size", "direct_max_size", "direct_endpoint"};
  static std::expected<UploadLimits, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const UploadLimits&, const UploadLimits&) = default;
};

struct SharedInfo {
  std::string list_endpoint;
  bool read_only = false;

  static constexpr std::array<std::string_view, 2> kKeys{"list_endpoint", "read_only"};
  static std::expected<SharedInfo, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const SharedInfo&, const SharedInfo&) = default;
};

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::AuthMethodKind> {
  static constexpr std::array<std::string_view, 2> names{"password", "web_flow"};
};

}  // namespace corvessa::base::json
