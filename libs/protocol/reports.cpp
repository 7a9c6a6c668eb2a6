/*
 * Reads and writes the JSON forms of the pause, mass-change and wipe records. A reader is set up
 * with the record's keys, the fields are taken from it one by one, and finish gives either the
 * record or an error. Stored forms keep the order in which members are added, while request bodies
 * pass through sorted_keys, so the two hold the same members in a different order.
 */
#include "protocol/reports.h"

#include "protocol/lenient.h"

namespace corvessa::protocol {
namespace json = base::json;

std::expected<SecurityPauseReport, json::Error> SecurityPauseReport::from_json(
    const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kKeys{"reason", "changes", "window_seconds",
                                                         "paused_at"};
  json::RecordReader r(v, "SecurityPauseReport", kKeys);
  // Each field falls back to an empty optional, so {} gives a report with nothing set rather than
  // an error.
  SecurityPauseReport report{
      .reason = r.or_default<std::optional<std::string>>("reason", {}),
      .changes = r.or_default<std::optional<std::uint64_t>>("changes", {}),
      .window_seconds = r.or_default<std::optional<std::uint64_t>>("window_seconds", {}),
      .paused_at = r.or_default<std::optional<std::string>>("paused_at", {}),
  };
  // The reads above yield plain values, so a fault in one of them comes out here, as an error in
  // place of the report.
  return r.finish(std::move(report));
}

json::Value SecurityPauseReport::to_json() const {
  json::Object o;
  // An unset field is left out instead of being written as null, so a report with nothing set
  // becomes {}.
  if (reason) o.emplace_back("reason", *reason);
  if (changes) o.emplace_back("changes", *changes);
  if (window_seconds) o.emplace_back("window_seconds", *window_seconds);
  if (paused_at) o.emplace_back("paused_at", *paused_at);
  return o;
}

json::Value SecurityPauseReport::to_body() const { return json::sorted_keys(to_json()); }

std::expected<SecurityPauseResult, json::Error> SecurityPauseResult::from_json(
    const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kKeys{"result", "notified", "restore_at",
                                                         "restore_point_url"};
  json::RecordReader r(v, "SecurityPauseResult", kKeys);
  SecurityPauseResult result{
      .result = r.or_default<std::string>("result", {}),
      .notified = r.or_default<bool>("notified", false),
      .restore_at = r.or_default<std::optional<std::string>>("restore_at", {}),
      .restore_point = r.tolerant(
          "restore_point_url",
          [](const json::Value& url) {
            // Runs for a stated value of whatever type. The outer optional is then set, and the
            // inner url stays empty if https_url does not accept the value, as with 7.
            return std::optional<RestorePoint>(RestorePoint{lenient::https_url(url)});
          },
          std::optional<RestorePoint>()),
  };
  return r.finish(std::move(result));
}

json::Value MassChangeReport::to_body() const {
  // The members are listed in declaration order and sorted afterwards, which puts count first and
  // window_s last.
  return json::sorted_keys(json::Object{
      {"report_id", report_id},
      {"kind", json::to_value(kind)},
      {"direction", json::to_value(direction)},
      {"count", count},
      {"window_s", window_s},
      {"sample_paths", json::to_value(sample_paths)},
      {"decision", json::to_value(decision)},
  });
}

std::expected<WipeDoneReport, json::Error> WipeDoneReport::from_json(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"removed_files", "errors"};
  json::RecordReader r(v, "WipeDoneReport", kKeys);
  // Both counts are required: a missing one is an error and is not taken as 0.
  WipeDoneReport report{
      .removed_files = r.required<std::uint64_t>("removed_files"),
      .errors = r.required<std::uint64_t>("errors"),
  };
  return r.finish(report);
}

json::Value WipeDoneReport::to_json() const {
  return json::Object{{"removed_files", removed_files}, {"errors", errors}};
}

json::Value WipeDoneReport::to_body() const { return json::sorted_keys(to_json()); }

}  // namespace corvessa::protocol
