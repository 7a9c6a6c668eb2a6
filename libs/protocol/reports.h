#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {

enum class MassChangeKind { kDelete, kModify };
enum class ChangeDirection { kUpload, kDownload };
enum class MassChangeDecision { kPending, kConfirmed, kRejected };

}  // namespace corvessa::protocol

namespace corvessa::base::json {
template <>
struct EnumTraits<protocol::MassChangeKind> {
  static constexpr std::array<std::string_view, 2> names{"delete", "modify"};
};
template <>
struct EnumTraits<protocol::ChangeDirection> {
  static constexpr std::array<std::string_view, 2> names{"upload", "download"};
};
template <>
struct EnumTraits<protocol::MassChangeDecision> {
  static constexpr std::array<std::string_view, 3> names{"pending", "confirmed", "rejected"};
};
}  // namespace corvessa::base::json

namespace corvessa::protocol {

// Why and when the upload guard paused uploads; kept in the state database
// until the server has taken it.
struct SecurityPauseReport {
  std::optional<std::string> reason;
  std::optional<std::uint64_t> changes;
  std::optional<std::uint64_t> window_seconds;
  std::optional<std::string> paused_at;

  static std::expected<SecurityPauseReport, base::json::Error> from_json(
      const base::json::Value& v);
  // Stored form: present fields only, in declaration order.
  base::json::Value to_json() const;
  // Request body: the same members in byte order of their keys.
  base::json::Value to_body() const;

  friend bool operator==(const SecurityPauseReport&, const SecurityPauseReport&) = default;
};

// Whether the server stated a restore point, and which.
struct RestorePoint {
  std::optional<std::string> url;  // absent: stated without a usable address
  friend bool operator==(const RestorePoint&, const RestorePoint&) = default;
};

struct SecurityPauseResult {
  std::string result;
  bool notified = false;
  std::optional<std::string> restore_at;
  std::optional<RestorePoint> restore_point;  // absent: not stated

  static std::expected<SecurityPauseResult, base::json::Error> from_json(
      const base::json::Value& v);

  friend bool operator==(const SecurityPauseResult&, const SecurityPauseResult&) = default;
};

struct MassChangeReport {
  std::string report_id;
  MassChangeKind kind = MassChangeKind::kDelete;
  ChangeDirection direction = ChangeDirection::kUpload;
  std::uint64_t count = 0;
  std::uint64_t window_s = 0;
  std::vector<std::string> sample_paths;
  MassChangeDecision decision = MassChangeDecision::kPending;

  // Request body, keys in byte order.
  base::json::Value to_body() const;
};

struct WipeDoneReport {
  std::uint64_t removed_files = 0;
  std::uint64_t errors = 0;

  static std::expected<WipeDoneReport, base::json::Error> from_json(const base::json::Value& v);
  // Stored form, "removed_files" first.
  base::json::Value to_json() const;
  // Request body, keys in byte order.
  base::json::Value to_body() const;

  friend bool operator==(const WipeDoneReport&, const WipeDoneReport&) = default;
};

}  // namespace corvessa::protocol
