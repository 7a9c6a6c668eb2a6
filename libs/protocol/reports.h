/*
 * Defines the records about paused uploads, mass changes and finished wipes, together with their
 * JSON mapping. Apart from RestorePoint, a record lists its members in kFields, each with a key
 * and a rule for absent values; the JSON library reads and writes by that table, and to_body gives
 * the same members with keys in byte order. Enum values get their JSON names through EnumTraits,
 * whose specialisations have to come before the records that use them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

// Position ties a value to its name in EnumTraits: kModify is 1 and belongs to names[1], "modify".
// Reordering the values here without the names would swap their meaning in JSON.
enum class MassChangeKind { kDelete, kModify };
enum class ChangeDirection { kUpload, kDownload };
enum class MassChangeDecision { kPending, kConfirmed, kRejected };

}  // namespace corvessa::protocol

namespace corvessa::base::json {
// The protocol namespace is closed for these specialisations because a template can be specialised
// only in a namespace that encloses it.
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
  // kRejected is 2, so "rejected" has to stay third. A new decision needs a name at its own index
  // and a larger array.
  static constexpr std::array<std::string_view, 3> names{"pending", "confirmed", "rejected"};
};
}  // namespace corvessa::base::json

namespace corvessa::protocol {

// Why and when the upload guard paused uploads; kept in the state database
// until the server has taken it.
struct SecurityPauseReport {
  // Each field can be missing on its own. An empty optional means nothing was stated, which is
  // different from a stated 0 or empty string.
  std::optional<std::string> reason;
  std::optional<std::uint64_t> changes;
  std::optional<std::uint64_t> window_seconds;
  std::optional<std::string> paused_at;

  // Stored form: present fields only, in declaration order; the request body
  // has the same members in byte order of their keys.
  static constexpr std::string_view kName = "SecurityPauseReport";
  // A missing key, or a null as in {"changes":null}, reads as an empty optional. omit_when leaves
  // such a field out again on writing, so an empty report is {} and survives a round trip.
  static constexpr auto kFields = json::fields(
      json::with_default(&SecurityPauseReport::reason, "reason").omit_when(std::nullopt),
      json::with_default(&SecurityPauseReport::changes, "changes").omit_when(std::nullopt),
      json::with_default(&SecurityPauseReport::window_seconds, "window_seconds")
          .omit_when(std::nullopt),
      json::with_default(&SecurityPauseReport::paused_at, "paused_at").omit_when(std::nullopt));

  base::json::Value to_body() const { return json::to_body(*this); }

  friend bool operator==(const SecurityPauseReport&, const SecurityPauseReport&) = default;
};

// Whether the server stated a restore point, and which.
struct RestorePoint {
  std::optional<std::string> url;  // absent: stated without a usable address
  friend bool operator==(const RestorePoint&, const RestorePoint&) = default;
};

// Any of the keys may be missing, so {} reads as a default record. A null is refused for result
// and notified, whose types have no empty state.
struct SecurityPauseResult {
  std::string result;
  bool notified = false;
  std::optional<std::string> restore_at;
  std::optional<RestorePoint> restore_point;  // absent: not stated

  static constexpr std::string_view kName = "SecurityPauseResult";
  static constexpr auto kFields = json::fields(
      json::with_default(&SecurityPauseResult::result, "result"),
      json::with_default(&SecurityPauseResult::notified, "notified"),
      json::with_default(&SecurityPauseResult::restore_at, "restore_at"),
      json::tolerant(&SecurityPauseResult::restore_point, "restore_point_url",
                     [](const json::Value& url) {
                       // The url is read tolerantly: 7 or an http address gives a RestorePoint
                       // without url, and the rest of the answer is still read.
                       return std::optional<RestorePoint>(RestorePoint{lenient::https_url(url)});
                     }));

  friend bool operator==(const SecurityPauseResult&, const SecurityPauseResult&) = default;
};

struct MassChangeReport {
  std::string report_id;
  // The defaults here and below serve code that builds a report. Reading requires all seven keys,
  // so a default does not stand in for a missing one.
  MassChangeKind kind = MassChangeKind::kDelete;
  ChangeDirection direction = ChangeDirection::kUpload;
  std::uint64_t count = 0;
  std::uint64_t window_s = 0;
  std::vector<std::string> sample_paths;
  MassChangeDecision decision = MassChangeDecision::kPending;

  static constexpr std::string_view kName = "MassChangeReport";
  static constexpr auto kFields =
      json::fields(json::required(&MassChangeReport::report_id, "report_id"),
                   json::required(&MassChangeReport::kind, "kind"),
                   json::required(&MassChangeReport::direction, "direction"),
                   json::required(&MassChangeReport::count, "count"),
                   json::required(&MassChangeReport::window_s, "window_s"),
                   json::required(&MassChangeReport::sample_paths, "sample_paths"),
                   json::required(&MassChangeReport::decision, "decision"));

  // Request body, keys in byte order.
  base::json::Value to_body() const { return json::to_body(*this); }
};

struct WipeDoneReport {
  // Being unsigned, the counts refuse -1 and 1.5 on reading.
  std::uint64_t removed_files = 0;
  std::uint64_t errors = 0;

  // Stored form, "removed_files" first.
  static constexpr std::string_view kName = "WipeDoneReport";
  // The order of these entries is the stored key order. Swapping them would change the stored text
  // but not the body, whose keys are sorted.
  static constexpr auto kFields =
      json::fields(json::required(&WipeDoneReport::removed_files, "removed_files"),
                   json::required(&WipeDoneReport::errors, "errors"));

  // Request body, keys in byte order.
  base::json::Value to_body() const { return json::to_body(*this); }

  friend bool operator==(const WipeDoneReport&, const WipeDoneReport&) = default;
};

}  // namespace corvessa::protocol
