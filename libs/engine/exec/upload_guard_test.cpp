/*
 * Runs whole sync cycles through the engine harness and checks when the guard pauses, what it
 * reports and how a pause ends. Most cases bring files into step on both sides, change them
 * locally, sync, and then read the held count, the guard status, the calls received by the fake
 * server and the events in the sink. The order matters: a file has to be marked synced before its
 * edit for the upload to count as an overwrite. Other tests write or parse the stored guard text
 * directly, to fix how odd or damaged entries are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/guard_memory.h"
#include "engine/exec/guard_seen.h"
#include "engine/testing/engine_harness.h"

// The pause of every change towards the server when the plan looks like
// ransomware at work, and its release.
namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using protocol::ClientError;
namespace call = protocol::testing::call;

// Reporting has to be on as well, since `flush_security_report` returns at once without it and no
// call would reach the server.
EngineConfig guarded() {
  EngineConfig config;
  config.upload_guard = true;
  config.report_security_pause = true;
  return config;
}

// Puts the same text on both sides and records it as synced, so a later `write` plans an overwrite
// and not a first upload.
std::vector<std::string> synced_files(EngineHarness& h, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    const std::string path = "f" + std::to_string(i) + ".txt";
    h.archive().put_file(path, "testo semplice numero " + std::to_string(i));
    h.write(path, "testo semplice numero " + std::to_string(i));
    files.push_back(path);
  }
  std::vector<std::string> synced = files;
  h.mark_synced(synced);
  return files;
}

// The fixed seed gives the same bytes on every run, so the entropy verdict cannot vary between
// runs.
std::string random_bytes(unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(8192, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::optional<std::string> meta(const EngineHarness& h, std::string_view key) {
  db::Db db = h.open_db();
  return *db.meta_get(key);
}

// The cases come in pairs, one at the limit and one just past it, so a limit moved by one in
// either direction fails a case.
TEST(UploadGuard, PausesAtItsLimits) {
  struct Case {
    std::string name;
    int changes;
    std::function<void(EngineHarness&, const std::string& file)> change;
    bool paused;
    std::string reason;
  };
  const auto overwrite = [](EngineHarness& h, const std::string& file) { h.write(file, "nuovo"); };
  const auto rename = [](EngineHarness& h, const std::string& file) {
    h.rename(file, file + ".locked");
  };
  const auto encrypt = [](EngineHarness& h, const std::string& file) {
    // The second character of the name varies the seed: "f0.txt", "f1.txt" and "f2.txt" give 54,
    // 55 and 56, so the three files get different contents.
    h.write(file, random_bytes(static_cast<unsigned>(file.size() + file[1])));
  };
  const std::vector<Case> cases = {
      {"50 overwrites", 50, overwrite, false, ""},
      {"51 overwrites", 51, overwrite, true, "mass_changes"},
      {"10 suspicious renames", 10, rename, false, ""},
      {"11 suspicious renames", 11, rename, true, "mass_changes"},
      {"2 random-looking contents", 2, encrypt, false, ""},
      {"3 random-looking contents", 3, encrypt, true, "encrypted_content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h(guarded());
    // As many files as the largest case changes.
    const auto files = synced_files(h, 51);
    for (int i = 0; i < c.changes; ++i) c.change(h, files[i]);
    const Cycle cycle = h.sync();

    const auto status = *h.engine().upload_guard_status();
    const auto reports = h.archive().calls_of<call::ReportSecurityPause>();
    EXPECT_EQ(status.has_value(), c.paused);
    if (!c.paused) {
      EXPECT_TRUE(reports.empty());
      EXPECT_TRUE(h.sink().of<EngineEvent::UploadGuardTriggered>().empty());
      continue;
    }
    // The whole set of changes is held, not just those past the limit: 51 overwrites hold 51.
    EXPECT_EQ(cycle.held, static_cast<std::uint64_t>(c.changes));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.reason, c.reason);
    EXPECT_EQ(reports[0].report.window_seconds, 300u);
    // The list is capped at 20 paths, so 51 overwrites show 20 and 11 renames show all 11.
    EXPECT_EQ(status->paths.size(), std::min(c.changes, 20));
    EXPECT_EQ(h.sink().of<EngineEvent::UploadGuardTriggered>().size(), 1u);
    // The server answered, so the waiting report has been removed.
    EXPECT_FALSE(meta(h, db::kMetaGuardReport));
    EXPECT_EQ(status->reported, false);
  }
}

// Starts with a ransom note already synced under a listed name and then edited, so that each
// test's first sync meets one overwrite. The list has the name in lower case and the file has it
// in capitals, so the match must ignore case.
class RansomwareName : public ::testing::Test {
 protected:
  void SetUp() override {
    h.engine().set_ransomware_list({.ransom_notes = {"leggimi_riscatto.txt"}});
    synced_files(h, 2);
    h.archive().put_file("LEGGIMI_RISCATTO.txt", "vecchio");
    h.write("LEGGIMI_RISCATTO.txt", "vecchio");
    h.mark_synced({"LEGGIMI_RISCATTO.txt"});
    h.write("LEGGIMI_RISCATTO.txt", "paga");
  }
  EngineHarness h{guarded()};
};

TEST_F(RansomwareName, OneKnownNamePausesAtOnce) {
  const Cycle cycle = h.sync();
  EXPECT_EQ(cycle.held, 1u);
  const auto status = *h.engine().upload_guard_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ransomware, 1u);
  // The file carries both a modified and a ransomware sign but is listed once.
  EXPECT_EQ(status->paths, std::vector<std::string>{"LEGGIMI_RISCATTO.txt"});
  EXPECT_EQ(h.archive().calls_of<call::ReportSecurityPause>().at(0).report.reason,
            "ransomware_name");
  const auto triggered = h.sink().of<EngineEvent::UploadGuardTriggered>();
  ASSERT_EQ(triggered.size(), 1u);
  EXPECT_EQ(triggered[0].sample_paths, status->paths);

  // Held every cycle, downloads still run.
  h.write("f0.txt", "modificato");
  h.archive().put_file("f1.txt", "dal server");
  // The note is still waiting and f0.txt joins it; f1.txt changed on the server, so its download
  // is not held.
  EXPECT_EQ(h.sync().held, 2u);
  EXPECT_EQ(h.sink().of<EngineEvent::UploadGuardTriggered>().size(), 1u);
}

TEST_F(RansomwareName, AReleaseDoesNotTriggerAgainOnTheSameSigns) {
  h.sync();
  ASSERT_TRUE(h.engine().resolve_upload_guard(false));
  // Resolving with false leaves the pause in force; only true lifts it.
  ASSERT_TRUE(*h.engine().upload_guard_status());
  ASSERT_TRUE(h.engine().resolve_upload_guard(true));
  EXPECT_FALSE(*h.engine().upload_guard_status());
  EXPECT_FALSE(meta(h, db::kMetaGuardReported));

  const Cycle cycle = h.sync();
  // The note's sign is still inside its window but has been acknowledged, so the held edit goes
  // through.
  EXPECT_EQ(cycle.held, 0u);
  EXPECT_FALSE(*h.engine().upload_guard_status());
  EXPECT_EQ(h.sink().of<EngineEvent::UploadGuardTriggered>().size(), 1u);

  // Once the acknowledged sign expires, the name counts again at its next
  // edit (the released edit has been uploaded meanwhile).
  h.clock().advance_ms(300'001);
  h.write("LEGGIMI_RISCATTO.txt", "paga ancora");
  h.sync();
  EXPECT_TRUE(*h.engine().upload_guard_status());
}

TEST_F(RansomwareName, AnUndeliveredReportWaitsForTheNextCycle) {
  // Only the first report fails; the queued error is used up by it.
  h.archive().answers().report_security_pause.push(ClientError::network("giù"));
  h.sync();
  EXPECT_TRUE(meta(h, db::kMetaGuardReport));
  // Nothing new triggers here: the second call comes from the flush that opens the guard's work in
  // each cycle.
  h.sync();
  EXPECT_FALSE(meta(h, db::kMetaGuardReport));
  EXPECT_EQ(h.archive().calls_of<call::ReportSecurityPause>().size(), 2u);
}

// Stored raw, such a path would read back as a second, ransomware line.
TEST(GuardPaused, ACraftedPathStaysOnePath) {
  // The second path holds a backslash and a carriage return, so the escape character itself must
  // survive the round trip too.
  const std::vector<std::string> paths = {"x\nR\t1\tR:piantato", "a\\b\r"};
  const GuardPause pause = guard_paused_parse(guard_paused_text({.modified = 1}, paths));
  EXPECT_EQ(pause.paths, paths);
  EXPECT_EQ(pause.counts, GuardCounts{.modified = 1});
}

TEST(UploadGuard, EntriesDatedInTheFutureAreDropped) {
  EngineHarness h(guarded());
  {
    db::Db db = h.open_db();
    // The time lies far beyond the harness clock. If the entry were kept, its single ransomware
    // sign would pause the sync at once.
    ASSERT_TRUE(db.meta_set(db::kMetaGuardSeen, "R\t99999999999\tR:nascosto.txt"));
  }
  h.sync();
  EXPECT_FALSE(*h.engine().upload_guard_status());
  // The drop alone makes the guard write the row again, though the plan adds no sign.
  EXPECT_EQ(meta(h, db::kMetaGuardSeen), "");
}

TEST(UploadGuardStatus, ReadsWhatThePauseStored) {
  EngineHarness h;
  EXPECT_FALSE(*h.engine().upload_guard_status());
  {
    db::Db db = h.open_db();
    ASSERT_TRUE(db.meta_set(db::kMetaGuardReported, "1"));
    // The first line has a count that is not a number and lacks the fourth; both read as 0 while
    // the 3 is kept. In the next line the escaped "\t" turns back into a tab inside the path.
    ASSERT_TRUE(db.meta_set(db::kMetaGuardPaused, "3\t0\tx\r\na\\tb\nc"));
    ASSERT_TRUE(db.meta_set(db::kMetaGuardRestore, R"("https://user@esempio.it/")"));
  }
  const auto status = *h.engine().upload_guard_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->modified, 3u);
  EXPECT_EQ(status->ransomware, 0u);
  EXPECT_EQ(status->encrypted, 0u);
  EXPECT_EQ(status->paths, (std::vector<std::string>{"a\tb", "c"}));
  EXPECT_EQ(status->reported, true);
  // The stored address has a user part before its host, and the status gives an empty restore
  // point in its place.
  EXPECT_EQ(status->restore_point_url, protocol::RestorePoint{});
}

}  // namespace
}  // namespace corvessa::engine::exec
