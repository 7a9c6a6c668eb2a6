/*
 * Drives uploads and downloads through the engine against the harness's archive, then compares
 * files, database rows, events and recorded calls. Several tests repeat the same work with one and
 * four workers, since the result must not depend on the count. DownloadSteps calls prepare,
 * network and finish by hand instead, so that the local file can change between them. Trouble
 * comes from queued or computed answers, a stop token, or a child process that ends at a crash
 * point. Leftover journal entries, intents and staging files are checked because later cycles act
 * on them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/content.h"
#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/content_entropy.h"
#include "engine/model/held.h"
#include "engine/remote.h"
#include "engine/testing/crash_child.h"
#include "engine/testing/engine_harness.h"
#include "engine/transfer.h"
#include "platform/std_fs.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::hash_of;
using engine::testing::run_until_crash;
using events::EngineEvent;
using platform::RelPath;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
namespace call = protocol::testing::call;

EngineConfig with_workers(std::size_t workers) {
  EngineConfig config;
  config.workers = workers;
  return config;
}

ClientError refusal(ErrorCode code) { return ClientError::api(ApiError{.code = code}); }

// The directory iterator throws when the folder is missing, so call this after a cycle has made
// it.
std::vector<std::string> staging_names(const EngineHarness& h) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(h.at(".~sync-staging"))) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(Transfers, TwoWaySyncEndsTheSameWithOneAndFourWorkers) {
  std::vector<engine::testing::UserTree> ends;
  for (const std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    EngineHarness h(with_workers(workers));
    // Six files exist only on the server and six only locally, each set in a folder the other side
    // lacks, so both directions also have to create a parent first.
    for (int i = 0; i < 6; ++i) {
      h.archive().put_file(fmt::format("remoto/r{}.txt", i), fmt::format("server {}", i));
    }
    h.mkdir("locale");
    for (int i = 0; i < 6; ++i) {
      h.write(fmt::format("locale/l{}.txt", i), fmt::format("locale {}", i));
    }
    h.write("radice.txt", "alla radice");
    const Cycle last = h.run();
    EXPECT_FALSE(last.aborted);
    EXPECT_TRUE(h.in_step());
    // Equal trees are not enough: a further cycle must plan nothing, which shows that the rows
    // were recorded too.
    EXPECT_EQ(h.sync().planned, 0u);
    db::Db db = h.open_db();
    EXPECT_TRUE(db::op_load(db)->empty());
    EXPECT_TRUE(staging_names(h).empty());
    // Kept by value, since the harness and its folder belong to this pass of the loop.
    ends.push_back(h.local());
  }
  EXPECT_TRUE(engine::testing::same_trees(ends[0], ends[1]));
}

TEST(Transfers, AServerEditReplacesTheUnchangedLocalFile) {
  for (const std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    EngineHarness h(with_workers(workers));
    h.archive().put_file("a.txt", "vecchio");
    // The first version arrives by a real download, so the engine itself records the content it
    // later compares the local file with.
    h.run();
    h.archive().put_file("a.txt", "nuovo");
    h.run();
    EXPECT_EQ(h.local().at("a.txt").content, "nuovo");
    const auto synced = h.sink().of<EngineEvent::ItemSynced>();
    ASSERT_FALSE(synced.empty());
    // The last event is the one that counts, as the first download may have raised its own. A
    // replacement has to be told as a modification, not as a new file.
    EXPECT_EQ(synced.back().action, events::SyncAction::kModified);
    EXPECT_TRUE(h.sink().of<EngineEvent::Conflict>().empty());
    EXPECT_TRUE(staging_names(h).empty());
    db::Db db = h.open_db();
    EXPECT_TRUE(db::intent_load(db)->empty());
  }
}

// The steps of one download, with the local side edited between planning
// and the finish.
class DownloadSteps : public ::testing::Test {
 protected:
  // Stops just short of the finish. The local file and its row hold "vecchio", the server holds
  // "nuovo", refresh brings that news into the database, and prepare and network fetch the new
  // content into staging. Each test then disturbs one thing and calls finish(), so any difference
  // in the result comes from that step.
  void SetUp() override {
    h_.sync();
    h_.archive().put_file("a.txt", "vecchio");
    h_.write("a.txt", "vecchio");
    h_.mark_synced({"a.txt"});
    h_.archive().put_file("a.txt", "nuovo");
    db::Db db = h_.open_db();
    ASSERT_TRUE(remote::refresh(db, h_.archive()));
    cycle_ = h_.planned_cycle();
    node_ = h_.archive().find("a.txt")->id;
    // The replace hash is the content the plan expects to overwrite; the finish needs it to tell
    // an untouched file from one edited since.
    action_ = {.node = node_, .path = RelPath::parse("a.txt"), .replace = hash_of("vecchio")};
    auto job = h_.engine().download_prepare(node_, action_.path, cycle_);
    ASSERT_TRUE(job);
    job_ = *job;
    net_ = transfer::download_network(h_.archive(), fs_, 1 << 20, job_);
    // The content has arrived in full, so a later failure cannot be blamed on the network.
    ASSERT_TRUE(net_->get_if<transfer::DlNet::Done>());
  }

  Outcome finish() {
    return h_.engine().download_finish(job_, *net_, action_, cycle_, cycle_.root);
  }

  EngineHarness h_;
  // Opened on the harness's root, so it must stay declared after h_: members are initialised in
  // the order of their declaration.
  platform::StdFs fs_ = *platform::StdFs::open(h_.root());
  Cycle cycle_;
  protocol::NodeId node_;
  plan::Action::Download action_;
  transfer::DownloadJob job_;
  std::optional<transfer::DlNet> net_;
};

TEST_F(DownloadSteps, AFileEditedAfterPlanningBecomesAConflictCopy) {
  // The file no longer has the hash of "vecchio" that the action names, so it may not simply be
  // overwritten: the server's version takes the path and the edit lives on as a copy.
  h_.write("a.txt", "modificato dopo");
  ASSERT_TRUE(finish());
  const auto conflicts = h_.sink().of<EngineEvent::Conflict>();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].path, "a.txt");
  EXPECT_EQ(h_.local().at("a.txt").content, "nuovo");
  EXPECT_EQ(h_.local().at(conflicts[0].conflict_copy).content, "modificato dopo");
  db::Db db = h_.open_db();
  EXPECT_TRUE(db::intent_load(db)->empty());
  // The row follows the server's version, not the edit kept in the copy.
  EXPECT_EQ(model::base_load(db)->at(node_).sha256, hash_of("nuovo"));
}

TEST_F(DownloadSteps, AFailedFinalRenameKeepsTheOldFile) {
  // The network step reported success, but now there is nothing left to move into place, so the
  // finish fails at its last rename.
  std::filesystem::remove(h_.at(job_.staging.as_string()));
  EXPECT_FALSE(finish());
  EXPECT_EQ(h_.local().at("a.txt").content, "vecchio");
  EXPECT_TRUE(staging_names(h_).empty());
  db::Db db = h_.open_db();
  EXPECT_TRUE(db::intent_load(db)->empty());
  // The row still names the old content. Had it moved on to the new hash, the server's edit would
  // look as if it had been received.
  EXPECT_EQ(model::base_load(db)->at(node_).sha256, hash_of("vecchio"));
}

TEST_F(DownloadSteps, AFileDeletedMeanwhileIsReplacedAsIfThere) {
  h_.remove("a.txt");
  ASSERT_TRUE(finish());
  EXPECT_EQ(h_.local().at("a.txt").content, "nuovo");
  // The vanished file changes neither the result nor the report: the item was known before, so it
  // is still a modification.
  EXPECT_EQ(h_.sink().of<EngineEvent::ItemSynced>().back().action, events::SyncAction::kModified);
}

TEST(Transfers, RefusedDownloadsCostNoNetwork) {
  EngineHarness h;
  h.sync();
  h.archive().put_file("scan.txt", "x");
  h.archive().set_status("scan.txt", protocol::AvailabilityStatus::kScanning);
  // The folder manca exists on the server alone, and no cycle has run since to create it locally,
  // so this file has nowhere to go. The other file is refused for its scanning status.
  h.archive().put_file("manca/b.txt", "y");
  db::Db db = h.open_db();
  // Refreshing by hand makes both entries known to the database without a cycle that would already
  // try to download them.
  ASSERT_TRUE(remote::refresh(db, h.archive()));
  Cycle cycle = h.planned_cycle();
  EXPECT_FALSE(h.engine().download_prepare(h.archive().find("scan.txt")->id,
                                           RelPath::parse("scan.txt"), cycle));
  EXPECT_FALSE(h.engine().download_prepare(h.archive().find("manca/b.txt")->id,
                                           RelPath::parse("manca/b.txt"), cycle));
  // Both refusals come from the prepare step, before any content is asked for.
  EXPECT_TRUE(h.archive().calls_of<call::Download>().empty());
}

TEST(Transfers, QuotaRefusesWhatDoesNotFitAndSendsWhatDoes) {
  EngineHarness h;
  h.archive().put_file("otto.txt", "12345678");
  // Eight of the ten bytes are used, so two remain: "abc" needs three and is refused, while "ab"
  // needs two and fits exactly.
  h.archive().set_quota_total(10);
  h.run();
  h.write("tre.txt", "abc");
  h.run();
  h.run();
  // Two runs met the same refusal, yet the user is told once.
  EXPECT_EQ(h.sink().of<EngineEvent::QuotaFull>().size(), 1u);
  EXPECT_FALSE(h.archive().find("tre.txt"));
  h.remove("tre.txt");
  h.write("due.txt", "ab");
  h.run();
  EXPECT_EQ(h.archive().content("due.txt"), "ab");
  // The upload that fits goes out without a second announcement.
  EXPECT_EQ(h.sink().of<EngineEvent::QuotaFull>().size(), 1u);
}

TEST(Transfers, DirectUploadsUpToTheLimit) {
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t size;
    bool direct;
  };
  // The limit is inclusive: 8 bytes under a limit of 8 go in a single request, 9 do not. With no
  // limit set, even one byte takes the resumable way.
  for (const Case c : {Case{8, 8, true}, Case{8, 9, false}, Case{std::nullopt, 1, false}}) {
    SCOPED_TRACE(c.size);
    EngineConfig config;
    config.direct_upload_limit = c.limit;
    EngineHarness h(config);
    h.write("f.bin", std::string(c.size, 'x'));
    h.run();
    EXPECT_EQ(h.archive().calls_of<call::UploadDirect>().size(), c.direct ? 1u : 0u);
    EXPECT_EQ(h.archive().content("f.bin"), std::string(c.size, 'x'));
  }
}

TEST(Transfers, AnInfectedUploadIsHeldAndReportedOnce) {
  EngineHarness h;
  h.sync();
  // Only the first commit is refused. If the engine sent the file again the archive would accept
  // it, and the last check would find virus.exe there.
  h.archive().answers().commit_upload.push(refusal(ErrorCode::kFileInfected));
  h.write("virus.exe", "brutto");
  h.run();
  h.run();
  EXPECT_EQ(h.sink().of<EngineEvent::Rejected>().size(), 1u);
  EXPECT_TRUE(h.sink().of<EngineEvent::AttentionResolved>().empty());
  db::Db db = h.open_db();
  // The journal entry is gone because the refusal is final for this content; the held row takes
  // over and keeps later cycles from sending it.
  EXPECT_TRUE(db::op_load(db)->empty());
  const auto held = model::held_load(db);
  ASSERT_EQ(held->size(), 1u);
  EXPECT_FALSE(h.archive().find("virus.exe"));
}

TEST(Transfers, StorageFullHoldsUploadsForTheRetryAfterUpToAnHour) {
  struct Case {
    std::uint64_t retry_after_s;
    std::uint64_t held_ms;
  };
  // The first wait is taken as given: 120 s are 120,000 ms. The second would overflow 64 bits when
  // turned into milliseconds, and has to come out as the one-hour ceiling and not as some wrapped,
  // shorter time.
  for (const Case& c : {Case{120, 120'000}, Case{9'300'000'000'000'000'000u, 3'600'000}}) {
    SCOPED_TRACE(c.retry_after_s);
    EngineHarness h;
    h.sync();
    h.archive().answers().commit_upload.push(ClientError::api(
        ApiError{.code = ErrorCode::kStorageFull, .retry_after_s = c.retry_after_s}));
    h.write("a.txt", "uno");
    h.sync();
    // One second before the hold ends nothing may be sent; the two seconds added later land one
    // second past it. For the first case that is 119,000 and then 121,000 ms.
    h.clock().advance_ms(c.held_ms - 1'000);
    h.sync();
    EXPECT_FALSE(h.archive().find("a.txt"));
    h.clock().advance_ms(2'000);
    h.run();
    EXPECT_EQ(h.archive().content("a.txt"), "uno");
    // The cycle that ran during the hold must not report the same refusal again.
    EXPECT_EQ(h.sink().of<EngineEvent::ItemError>().size(), 1u);
  }
}

TEST(Transfers, AnInterruptedResumableUploadIsCommittedOnceWithItsSession) {
  EngineHarness h;
  h.sync();
  // The engine never learns how the commit ended, so it cannot tell whether the server applied it
  // and has to ask again.
  h.archive().lose_answers<call::CommitUpload>();
  h.write("a.txt", "contenuto");
  h.sync();
  {
    db::Db db = h.open_db();
    const auto journal = db::op_load(db);
    ASSERT_EQ(journal->size(), 1u);
    const auto& upload = std::get<db::OpKind::Upload>(journal->front().kind.op);
    // The journal has to say that the commit was already under way, so that the next attempt
    // repeats it and does not start the upload over.
    EXPECT_TRUE(upload.committing);
  }
  h.clock().advance_ms(3'600'000);
  h.run();
  EXPECT_EQ(h.archive().content("a.txt"), "contenuto");
  // One session and one chunk in total: the second attempt sent nothing but the commit.
  EXPECT_EQ(h.archive().calls_of<call::UploadCreate>().size(), 1u);
  EXPECT_EQ(h.archive().calls_of<call::UploadChunk>().size(), 1u);
  const auto commits = h.archive().calls_of<call::CommitUpload>();
  ASSERT_EQ(commits.size(), 2u);
  // The repeated key is what lets the server recognise the second commit as the first one and not
  // apply it twice.
  EXPECT_EQ(commits[0].idempotency_key, commits[1].idempotency_key);
  db::Db db = h.open_db();
  EXPECT_TRUE(db::op_load(db)->empty());
  EXPECT_TRUE(h.in_step());
}

TEST(Transfers, AStopEndsTheUploadInFlightWhereTheNextStartResumesIt) {
  for (const std::size_t workers : {1u, 4u}) {
    std::stop_source stop;
    EngineConfig config = with_workers(workers);
    // Twelve bytes in chunks of four make three chunks, so a stop during the first leaves two to
    // send.
    config.chunk_size = 4;
    config.stop = stop.get_token();
    EngineHarness h(config);
    h.write("a.bin", "0123456789ab");
    // The program is told to stop while the first chunk is on its way.
    std::atomic<int> chunks{0};
    h.archive().answers().upload_chunk.answer_with([&](const call::UploadChunk&) {
      // The stop arrives during the first chunk. The empty answer returned afterwards leaves the
      // reply to the archive, so that chunk itself still succeeds.
      if (chunks++ == 0) stop.request_stop();
      return std::optional<std::expected<std::uint64_t, ClientError>>();
    });
    EXPECT_TRUE(h.run().aborted) << workers;
    // An upload cut short by a stop must not be shown to the user as a lost connection.
    EXPECT_FALSE(h.engine().state().get_if<events::EngineState::Offline>()) << workers;
    EXPECT_EQ(chunks.load(), 1) << workers;
    {
      db::Db db = h.open_db();
      const auto journal = db::op_load(db);
      ASSERT_EQ(journal->size(), 1u) << workers;
      // The stored session is what the next start continues; without it the bytes already sent
      // would be wasted.
      EXPECT_TRUE(std::get<db::OpKind::Upload>(journal->front().kind.op).upload_id) << workers;
    }
    const std::size_t asked = h.archive().calls().size();
    h.run();
    // A stopped engine asked to run again must not make a single call, not even for the account.
    EXPECT_EQ(h.archive().calls().size(), asked) << workers;

    // A default token can never be asked to stop. The engine has to be reopened to receive it,
    // which also stands for the next start of the program.
    config.stop = {};
    h.reopen(config);
    h.run();
    EXPECT_EQ(h.archive().content("a.bin"), "0123456789ab") << workers;
    EXPECT_EQ(h.archive().calls_of<call::UploadCreate>().size(), 1u) << workers;
    // One chunk before the stop and two after it; a fourth would mean that the first had been sent
    // again.
    EXPECT_EQ(chunks.load(), 3) << workers;
  }
}

// The upload guard compares the next content of a file with the entropy of
// the last one sent or received.
TEST(Transfers, SentAndReceivedFilesLeaveTheirEntropyForTheGuard) {
  // The cases below rest on these two names, so a change in which names are tracked fails here
  // with a clear cause.
  ASSERT_TRUE(content::entropy_tracked("nota.txt"));
  ASSERT_FALSE(content::entropy_tracked("dati.xyz"));
  const std::string text = [] {
    std::string out;
    while (out.size() < 4096) out += "una riga di testo qualunque\n";
    return out;
  }();
  struct Case {
    bool guard;
    std::string name;
    std::string content;
    bool remembered;
  };
  const std::vector<Case> cases = {
      {true, "nota.txt", text, true},
      {false, "nota.txt", text, false},
      {true, "dati.xyz", text, false},
      // Too little to measure.
      {true, "breve.txt", "poco", false},
  };
  // Both directions, both worker counts and four cases give sixteen runs, since uploads and
  // downloads each have to record the entropy in their own finish.
  for (const bool upload : {true, false}) {
    for (const std::size_t workers : {1u, 4u}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", upload ? "su" : "giù", workers, c.guard, c.name));
        EngineConfig config = with_workers(workers);
        config.upload_guard = c.guard;
        EngineHarness h(config);
        h.sync();
        if (upload) {
          h.write(c.name, c.content);
        } else {
          h.archive().put_file(c.name, c.content);
        }
        h.run();
        ASSERT_TRUE(h.in_step());
        db::Db db = h.open_db();
        const auto entropy = model::content_entropy(db, h.archive().find(c.name)->id);
        // Two layers: this one says that the query worked, the inner optional says whether an
        // entropy was stored.
        ASSERT_TRUE(entropy);
        EXPECT_EQ(entropy->has_value(), c.remembered);
      }
    }
  }
}

// Finished uploads share one commit: a stop before it loses none of them.
// Each is resumed from its journal entry under the same key, and the server,
// which applied the first request, takes none of them twice.
TEST(Transfers, UploadsFinishedTogetherAndInterruptedBeforeTheirCommitEndOnce) {
  EngineConfig config = with_workers(4);
  // The files are a few bytes each, far below the limit, so every upload is a single request with
  // no session to resume.
  config.direct_upload_limit = 1024;
  EngineHarness h(config);
  h.sync();
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) h.write(fmt::format("f{}.txt", i), fmt::format("file {}", i));
  ASSERT_EQ(run_until_crash(kCrashBeforeCommit, [&] { h.sync(); }), kCrashExitStatus);
  std::set<std::string> interrupted;
  {
    db::Db db = h.open_db();
    const auto journal = db::op_load(db);
    ASSERT_FALSE(journal->empty());
    // No row was committed, though the journal shows uploads under way: the state that a stop just
    // before the shared commit leaves.
    EXPECT_TRUE(model::base_load(db)->empty());
    // What the child sent reached the server, as a shared archive keeps it:
    // under the key the single-request form derives from the entry's.
    for (const db::PendingOp& op : *journal) {
      const auto& upload = std::get<db::OpKind::Upload>(op.kind.op);
      ASSERT_TRUE(upload.direct);
      const std::string content = h.local().at(upload.local_path).content;
      const std::string key = op.key + "-d";
      // The child worked on its own copy of the archive, so its requests have to be repeated here
      // for the server to know them when the engine resumes.
      ASSERT_TRUE(h.archive().upload_direct(
          {.target = upload.target,
           .name = upload.local_path,
           .size = upload.size,
           .sha256 = upload.sha256},
          std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), key));
      interrupted.insert(key);
    }
  }
  h.reopen(config);
  h.run();
  EXPECT_TRUE(h.in_step());
  EXPECT_TRUE(h.sink().of<EngineEvent::Conflict>().empty());
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(h.archive().content(fmt::format("f{}.txt", i)), fmt::format("file {}", i));
  }
  // An interrupted upload is sent again under its key, the others once.
  std::map<std::string, int> sent;
  // The list includes the requests made by hand above, so an interrupted file counts two, one from
  // the test and one from the resumed engine. Eight files must give eight keys; a file resumed
  // under a fresh key would add a ninth.
  for (const auto& direct : h.archive().calls_of<call::UploadDirect>()) {
    ++sent[direct.idempotency_key];
  }
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [key, times] : sent) {
    EXPECT_EQ(times, interrupted.contains(key) ? 2 : 1) << key;
  }
  db::Db db = h.open_db();
  EXPECT_TRUE(db::op_load(db)->empty());
  EXPECT_EQ(model::base_load(db)->size(), static_cast<std::size_t>(kFiles));
}

// Small uploads do not wait for a commit between one and the next: the
// entries of the transfers after those in flight are journalled before the
// first request reaches the server.
TEST(Transfers, UploadsAreJournalledAheadOfTheWorkers) {
  EngineConfig config = with_workers(4);
  config.direct_upload_limit = 1024;
  EngineHarness h(config);
  h.sync();
  constexpr std::size_t kFiles = 12;
  for (std::size_t i = 0; i < kFiles; ++i) h.write(fmt::format("f{}.txt", i), "uno");
  std::atomic<bool> first{true};
  std::atomic<std::size_t> journalled{0};
  h.archive().answers().upload_direct.answer_with([&](const call::UploadDirect&) {
    // Requests arrive from several workers at once; the exchange lets exactly one of them take the
    // snapshot.
    if (first.exchange(false)) {
      // A handle of its own reads what is committed to the database, which is what would survive a
      // stop at this moment.
      db::Db db = h.open_db();
      journalled = db::op_load(db)->size();
    }
    return std::optional<std::expected<protocol::Entry, ClientError>>();
  });
  h.run();
  // All twelve entries are there at the first request although only four workers exist, so no
  // entry waited for an earlier upload to finish.
  EXPECT_EQ(journalled.load(), kFiles);
  EXPECT_TRUE(h.in_step());
  db::Db db = h.open_db();
  EXPECT_TRUE(db::op_load(db)->empty());
}

// Uploads journalled ahead and not sent yet when an answer holds every
// upload are withdrawn, not sent: the next cycle after the hold plans them.
TEST(Transfers, UploadsJournalledAheadAreWithdrawnWhenTheStorageIsFull) {
  EngineConfig config = with_workers(2);
  config.direct_upload_limit = 1024;
  EngineHarness h(config);
  h.sync();
  constexpr std::size_t kFiles = 8;
  for (std::size_t i = 0; i < kFiles; ++i) h.write(fmt::format("f{}.txt", i), "uno");
  // One refusal for whichever request comes first; the others would succeed, so sending them would
  // show in the count of calls.
  h.archive().answers().upload_direct.push(
      ClientError::api(ApiError{.code = ErrorCode::kStorageFull, .retry_after_s = 60}));
  h.sync();
  // The refused one, the one beside it and at most one sent before the
  // refusal arrived; only the refused one stays journalled.
  EXPECT_LE(h.archive().calls_of<call::UploadDirect>().size(), 3u);
  {
    db::Db db = h.open_db();
    // Eight entries were written and one remains: those withdrawn must leave no trace, or the next
    // cycle would resume them instead of planning them anew.
    EXPECT_EQ(db::op_load(db)->size(), 1u);
  }
  // One second past the 60 that the server asked for.
  h.clock().advance_ms(61'000);
  h.run();
  EXPECT_TRUE(h.in_step());
  // The withdrawn uploads are no failures, so just the refused file is reported.
  EXPECT_EQ(h.sink().of<EngineEvent::ItemError>().size(), 1u);
}

TEST(Transfers, RateLimitingHalvesTheWorkerWindow) {
  EngineHarness h(with_workers(4));
  h.archive().put_file("a.txt", "uno");
  h.archive().answers().download.push(refusal(ErrorCode::kRateLimited));
  h.sync();
  // A single rate-limit answer takes the window from 4 to 2.
  EXPECT_EQ(h.engine().workers_now(), 2u);
}

TEST(Transfers, AWorkerFailureIsRaisedAfterEveryWorkerEnded) {
  EngineHarness h(with_workers(4));
  for (int i = 0; i < 8; ++i) h.archive().put_file(fmt::format("f{}.txt", i), "x");
  std::atomic<int> calls = 0;
  h.archive().answers().download.answer_with(
      [&](const call::Download&)
          -> std::optional<std::expected<protocol::DownloadChunk, ClientError>> {
        // The counter is atomic, so exactly one worker sees 2 and throws while the others may
        // still be in the middle of their downloads.
        if (++calls == 2) throw std::runtime_error("guasto");
        return std::nullopt;
      });
  // A worker still running when the failure left would end the process.
  EXPECT_THROW(h.sync(), std::runtime_error);
}

}  // namespace
}  // namespace corvessa::engine::exec
