/*
 * Checks the exact JSON text of the reports and which documents are accepted on reading. Stored
 * text comes from to_value in declaration order and body text from to_body in byte order, so both
 * are compared as whole strings. The reading tests pass text to read_text and expect either an
 * equal record or a failure.
 */
#include "protocol/reports.h"

#include <gtest/gtest.h>

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using base::json::write_compact;

TEST(SecurityPauseReport, StoredAndBodyForms) {
  const SecurityPauseReport empty;
  EXPECT_EQ(write_compact(base::json::to_value(empty)), "{}");
  EXPECT_EQ(write_compact(empty.to_body()), "{}");

  // changes and window_seconds stay unset, which shows that skipped fields leave no null behind.
  const SecurityPauseReport some{.reason = "ransomware_name", .paused_at = "2026-12-15T03:00:00Z"};
  EXPECT_EQ(write_compact(base::json::to_value(some)),
            R"({"reason":"ransomware_name","paused_at":"2026-12-15T03:00:00Z"})");

  const SecurityPauseReport full{.reason = "mass_changes",
                                 .changes = 42,
                                 .window_seconds = 300,
                                 .paused_at = "2026-12-15T03:00:00Z"};
  // Kept in a variable because the last check reads it back and must get an equal record.
  const std::string stored = write_compact(base::json::to_value(full));
  EXPECT_EQ(stored, R"({"reason":"mass_changes","changes":42,"window_seconds":300,)"
                    R"("paused_at":"2026-12-15T03:00:00Z"})");
  // Sorting turns the stored order reason, changes, window_seconds, paused_at into changes,
  // paused_at, reason, window_seconds.
  EXPECT_EQ(base::json::write_pretty(full.to_body()),
            "{\n  \"changes\": 42,\n  \"paused_at\": \"2026-12-15T03:00:00Z\",\n"
            "  \"reason\": \"mass_changes\",\n  \"window_seconds\": 300\n}");
  EXPECT_EQ(read_text<SecurityPauseReport>(stored).value(), full);
}

TEST(SecurityPauseReport, StoredTextReading) {
  // Null counts as absent for an optional field, but a wrong value does not: -1 is no unsigned
  // count and 5 is no string.
  EXPECT_EQ(read_text<SecurityPauseReport>(R"({"changes":null})").value(), SecurityPauseReport{});
  EXPECT_FALSE(read_text<SecurityPauseReport>(R"({"changes":-1})"));
  EXPECT_FALSE(read_text<SecurityPauseReport>(R"({"reason":5})"));
}

TEST(SecurityPauseResult, Reading) {
  struct Row {
    const char* text;
    // Empty when the text must be refused.
    std::optional<SecurityPauseResult> expected;
  };
  // A null, a number and an http address all give a restore point without an address, and the
  // spaces around an https address are trimmed. The refused rows show that this tolerance ends
  // with restore_point_url: a null notified or a numeric restore_at fails the whole read.
  const Row rows[] = {
      {"{}", SecurityPauseResult{}},
      {R"({"result":"ok","notified":true,"restore_at":"t"})",
       SecurityPauseResult{.result = "ok", .notified = true, .restore_at = "t"}},
      {R"({"restore_point_url":null})", SecurityPauseResult{.restore_point = RestorePoint{}}},
      {R"({"restore_point_url":7})", SecurityPauseResult{.restore_point = RestorePoint{}}},
      {R"({"restore_point_url":"http://a.example/r"})",
       SecurityPauseResult{.restore_point = RestorePoint{}}},
      {R"({"restore_point_url":"  https://a.example/r  "})",
       SecurityPauseResult{.restore_point = RestorePoint{"https://a.example/r"}}},
      {R"({"result":null})", std::nullopt},
      {R"({"notified":null})", std::nullopt},
      {R"({"notified":"true"})", std::nullopt},
      {R"({"restore_at":1})", std::nullopt},
      {R"("ok")", std::nullopt},
  };
  for (const Row& row : rows) {
    auto result = read_text<SecurityPauseResult>(row.text);
    if (!row.expected) {
      EXPECT_FALSE(result) << row.text;
    } else {
      // ASSERT, because the next line dereferences the result. The error is touched only when the
      // assertion fails, as a successful result has none.
      ASSERT_TRUE(result) << row.text << ": " << result.error().message;
      EXPECT_EQ(*result, *row.expected) << row.text;
    }
  }
}

TEST(MassChangeReport, BodyInByteOrder) {
  // sample_paths and decision keep their defaults and must still be written, as [] and "pending".
  const MassChangeReport pending{.report_id = "personal|3",
                                 .kind = MassChangeKind::kDelete,
                                 .direction = ChangeDirection::kDownload,
                                 .count = 12,
                                 .window_s = 600};
  EXPECT_EQ(write_compact(pending.to_body()),
            R"({"count":12,"decision":"pending","direction":"download","kind":"delete",)"
            R"("report_id":"personal|3","sample_paths":[],"window_s":600})");
  // Three members of the copy change; the other four must give the same text as before.
  MassChangeReport confirmed = pending;
  confirmed.decision = MassChangeDecision::kConfirmed;
  confirmed.kind = MassChangeKind::kModify;
  confirmed.sample_paths = {"a/b", "c"};
  EXPECT_EQ(write_compact(confirmed.to_body()),
            R"({"count":12,"decision":"confirmed","direction":"download","kind":"modify",)"
            R"("report_id":"personal|3","sample_paths":["a/b","c"],"window_s":600})");
}

TEST(WipeDoneReport, StoredBodyAndReading) {
  // Counts of 0 are written out, since neither field has a rule to omit it.
  const WipeDoneReport report;
  EXPECT_EQ(write_compact(base::json::to_value(report)), R"({"removed_files":0,"errors":0})");
  EXPECT_EQ(write_compact(report.to_body()), R"({"errors":0,"removed_files":0})");
  // The keys come in the opposite order to the stored form, as objects are matched by key.
  EXPECT_EQ(read_text<WipeDoneReport>(R"({"errors":2,"removed_files":5})").value(),
            (WipeDoneReport{.removed_files = 5, .errors = 2}));
  // Each text breaks one rule: a missing key, a null, a negative count and a fraction.
  for (const char* bad :
       {R"({"removed_files":0})", R"({"removed_files":0,"errors":null})",
        R"({"removed_files":-1,"errors":0})", R"({"removed_files":1.5,"errors":0})"}) {
    EXPECT_FALSE(read_text<WipeDoneReport>(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvessa::protocol
