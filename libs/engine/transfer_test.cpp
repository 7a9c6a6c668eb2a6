/*
 * Checks chunk sizing, error classes, target names and, above all, whole upload and download runs
 * against a scripted server and a real temporary folder. A test queues the server's answers for
 * each kind of request, runs a job through the fixture, then compares the result, the recorded
 * calls, the file on disk or the states given to the progress callback. A fake pacer keeps limited
 * transfers from taking real time. Tests that loop over cases in the fixture replace the server
 * each round, since queued answers and recorded calls would carry over; the folder, limiter and
 * pacer stay.
 */
#include "engine/transfer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::engine::transfer {
namespace {

namespace call = protocol::testing::call;
using platform::RelPath;
using platform::StdFs;
using platform::testing::TempDir;
using protocol::ApiError;
using protocol::ClientError;
using protocol::CommitTarget;
using protocol::ContentHash;
using protocol::DownloadChunk;
using protocol::Entry;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::Revision;
using protocol::UploadId;
using protocol::UploadSession;
using protocol::testing::ScriptedSyncApi;
using std::chrono::nanoseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Range = std::pair<std::uint64_t, std::uint64_t>;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kTransferSize = 4 * kMiB;

// Time moves only by the sleeps asked for, which are recorded, not slept.
class FakePacer final : public bandwidth::Pacer {
 public:
  std::chrono::steady_clock::time_point now() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(nanoseconds duration) const override {
    const std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    // Moving the clock by the full duration makes a wait look served to whoever reads the time
    // next.
    now_ += duration;
  }
  std::vector<nanoseconds> sleeps() const {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  // Guards both fields below. They are mutable because `sleep` is const in the interface, yet here
  // it has to record the wait and advance the clock.
  mutable std::mutex mutex_;
  mutable std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
  mutable std::vector<nanoseconds> sleeps_;
};

// A scripted server that lets a test act on the disk while a chunk is on its
// way, as another program would.
class HookedApi : public ScriptedSyncApi {
 public:
  std::function<void()> on_chunk;

  Result<std::uint64_t> upload_chunk(const UploadId& upload_id, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes) override {
    // The base class takes the scripted answer first, and the hook runs before that answer reaches
    // the upload. A change made by the hook thus falls after this chunk was handed over and before
    // the upload can act on its success.
    auto answer = ScriptedSyncApi::upload_chunk(upload_id, offset, bytes);
    // Calling an empty `std::function` throws, and few tests set the hook.
    if (on_chunk) on_chunk();
    return answer;
  }

  // Runs before the request is answered.
  std::function<void(const protocol::DownloadRequest&)> on_download;

  Result<DownloadChunk> download(const protocol::DownloadRequest& request) override {
    if (on_download) on_download(request);
    return ScriptedSyncApi::download(request);
  }
};

// Without `current_offset` an offset mismatch does not say where the server is, and the upload has
// to ask.
ClientError server(ErrorCode code, std::optional<std::uint64_t> current_offset = std::nullopt) {
  return ClientError::api(ApiError{.code = code, .current_offset = current_offset});
}

// Each byte depends only on its index, so a shorter content is a prefix of a longer one. The
// second term shifts the pattern every 4096 bytes: byte 0 is 0 and byte 4096 is 1.
std::string content_of(std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xff);
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> vector_of(std::string_view text) {
  const auto bytes = bytes_of(text);
  return {bytes.begin(), bytes.end()};
}

// Only the name varies, so an equal result shows that the entry the server gave came back
// unchanged.
Entry stored(std::string_view name) {
  return Entry{.id = NodeId("f1"), .name = std::string(name), .revision = Revision("r2")};
}

// Gives each test its own folder, server, limiter and progress record. The helpers that queue
// answers must run before `upload` or `download`, which run the whole job before they return.
class TransferTest : public ::testing::Test {
 protected:
  // A file in the root and the job that uploads it as a new file.
  UploadJob upload_job(std::string_view name, std::string_view content) {
    // Written before the metadata is read, because the job's `stat` must describe this very file;
    // a difference would make the upload restart.
    dir_.write(name, content);
    const auto meta = fs_.metadata(RelPath::parse(name));
    // Covers both a failed call and a missing file. It cannot be an ASSERT, which only works in
    // functions returning void.
    EXPECT_TRUE(meta && *meta);
    // `state` and `direct` keep their defaults, so the job has no session yet and will open one
    // unless the test says otherwise.
    return UploadJob{
        .target = CommitTarget{CommitTarget::NewFile{NodeId("p1"), std::string(name)}},
        .key = "k",
        .local_path = std::string(name),
        .sha256 = ContentHash::of(bytes_of(content)),
        .op_id = 7,
        .size = content.size(),
        .stat = {.file_id = (*meta)->file_id, .size = (*meta)->size, .mtime_ns = (*meta)->mtime_ns},
    };
  }

  // Takes the job by reference so that a test can look at the `state` and `direct` the run left
  // behind.
  UpNet upload(UploadJob& job) {
    return upload_network(*api_, fs_, kTransferSize, job, record_progress_, limiter_);
  }

  // Answers every chunk of a session that starts at 0 with the offset after it.
  void accept_chunks(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t offset = 0;
    // The answers are running totals, not sizes: chunks of 4, 4 and 2 MiB are answered with 4, 8
    // and 10 MiB.
    for (std::uint64_t n : sizes) api().answers().upload_chunk.push(offset += n);
  }

  void open_session(std::uint64_t offset = 0) {
    api().answers().upload_create.push(
        UploadSession{.upload_id = UploadId("u1"), .offset = offset});
  }

  std::vector<std::uint64_t> chunk_offsets() const {
    std::vector<std::uint64_t> out;
    for (const auto& c : api().calls_of<call::UploadChunk>()) out.push_back(c.offset);
    return out;
  }
  std::vector<std::uint64_t> chunk_sizes() const {
    std::vector<std::uint64_t> out;
    for (const auto& c : api().calls_of<call::UploadChunk>()) out.push_back(c.length);
    return out;
  }

  // Creates no file. The size sets how far the download asks, the revision goes into each request,
  // and the hash is what the finished file is checked against.
  DownloadJob download_job(std::string_view content) {
    return DownloadJob{
        .node = NodeId("n1"),
        .remote = {.node_id = NodeId("n1"), .size = content.size(), .revision = Revision("r1")},
        .sha256 = ContentHash::of(bytes_of(content)).text(),
        .staging = RelPath::parse(".~sync-staging/n1"),
    };
  }

  DlNet download(const DownloadJob& job) {
    return download_network(*api_, fs_, kTransferSize, job, limiter_);
  }

  // Serves `content` for each range, in the order the download should ask.
  void serve(std::string_view content, const std::vector<Range>& ranges) {
    // Ranges are half-open, so {4 MiB, 5 MiB} carries 1 MiB. The queue does not compare them with
    // the requests; a test does that through `asked_ranges`.
    for (auto [start, end] : ranges) {
      api().answers().download.push(DownloadChunk{
          .data = vector_of(content.substr(start, end - start)), .total = content.size()});
    }
  }

  std::vector<Range> asked_ranges() const {
    std::vector<Range> out;
    for (const auto& c : api().calls_of<call::Download>()) {
      out.emplace_back(c.request.start, c.request.end);
    }
    return out;
  }

  // The download does not create the folder; without it the run ends as a local failure.
  void SetUp() override { dir_.mkdir(".~sync-staging"); }

  TempDir dir_;
  // Opens the folder of `dir_`, which must therefore be declared first.
  StdFs fs_ = *StdFs::open(dir_.path());
  HookedApi& api() { return *api_; }
  const HookedApi& api() const { return *api_; }
  // Drops unused answers, recorded calls and hooks together. References taken from `api()` before
  // this point are dangling afterwards.
  void reset_api() { api_ = std::make_unique<HookedApi>(); }

  std::unique_ptr<HookedApi> api_ = std::make_unique<HookedApi>();
  FakePacer pacer_;
  // Works on `pacer_`, which has to be declared before it so that it is built earlier and
  // destroyed later.
  bandwidth::Limiter limiter_{pacer_};
  std::vector<UpState> progress_;
  std::optional<db::DbError> progress_failure_;
  // Records the state even when it then reports a failure, so a test can still see which state was
  // refused.
  Progress record_progress_ = [this](const UpState& state) -> std::expected<void, db::DbError> {
    progress_.push_back(state);
    if (progress_failure_) return std::unexpected(*progress_failure_);
    return {};
  };
};

TEST(ChunkSize, FollowsTheLimitWithinItsBounds) {
  struct Case {
    std::uint64_t transfer_size;
    std::uint64_t limit_kbps;
    std::uint64_t expected;
  };
  // At 100 KiB/s two seconds are 2 * 100 * 1024 = 204,800 bytes. At 16 they are 32,768, raised to
  // the floor of 65,536, and at 2048 they are exactly the 4 MiB transfer size. The last row shows
  // that a zero transfer size still gives one byte, without which a transfer would never advance.
  const Case cases[] = {
      {kTransferSize, 0, kTransferSize},
      {kTransferSize, 100, 204'800},
      {kTransferSize, 16, 65'536},
      {kTransferSize, 1, 65'536},
      {kTransferSize, 2048, kTransferSize},
      {kTransferSize, 10'000, kTransferSize},
      // Two seconds' worth would overflow: the product saturates.
      {kTransferSize, std::numeric_limits<std::uint64_t>::max(), kTransferSize},
      // A transfer size below the floor still caps the chunk.
      {1000, 16, 1000},
      {0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunk_size(c.transfer_size, c.limit_kbps), c.expected)
        << c.transfer_size << " at " << c.limit_kbps << " KiB/s";
  }
}

TEST(IsTransient, CoversPassingFailuresOnly) {
  EXPECT_TRUE(is_transient(ClientError::network("timeout")));
  EXPECT_TRUE(is_transient(ClientError::keychain("locked")));
  EXPECT_FALSE(is_transient(ClientError::protocol("bad json")));
  for (ErrorCode code : {ErrorCode::kFileNotAvailable, ErrorCode::kFileTemporarilyUnavailable,
                         ErrorCode::kRateLimited, ErrorCode::kMaintenance, ErrorCode::kInternal}) {
    EXPECT_TRUE(is_transient(server(code))) << protocol::wire_string(code);
  }
  // Two of these are not retried because an upload answers them in its own way: an unknown session
  // restarts it, and an offset mismatch moves it to the server's offset.
  for (ErrorCode code : {ErrorCode::kForbidden, ErrorCode::kUploadNotFound,
                         ErrorCode::kOffsetMismatch, ErrorCode::kNotEnabled, ErrorCode::kUnknown}) {
    EXPECT_FALSE(is_transient(server(code))) << protocol::wire_string(code);
  }
}

TEST(OpTargetName, NewFileKeepsItsNameOverwriteTakesTheLocalName) {
  UploadJob job{.local_path = "a/b/c.txt"};
  // An overwrite target holds a node and a revision but no name, so the name has to come from the
  // local path.
  job.target = CommitTarget{CommitTarget::Overwrite{NodeId("n"), Revision("r")}};
  EXPECT_EQ(op_target_name(job), "c.txt");
  // Without a "/" the whole path is the last component.
  job.local_path = "top.txt";
  EXPECT_EQ(op_target_name(job), "top.txt");
  // The target's own name wins even though the local path ends in another one.
  job.target = CommitTarget{CommitTarget::NewFile{NodeId("p"), "Nome.txt"}};
  job.local_path = "a/b/c.txt";
  EXPECT_EQ(op_target_name(job), "Nome.txt");
}

TEST_F(TransferTest, SessionSendsChunksSizedByTheLimit) {
  struct Case {
    std::uint64_t up_kbps;
    std::uint64_t size;
    std::vector<std::uint64_t> chunks;
  };
  // The last chunk is what remains: 500,000 - 2 * 204,800 = 90,400 and 150,000 - 2 * 65,536 =
  // 18,928. At 10,000 KiB/s two seconds exceed 4 MiB, so the transfer size caps the chunk. The
  // unlimited case has to stay first, because the pacer keeps its sleeps from case to case and
  // that case expects none.
  const Case cases[] = {
      {0, 10 * kMiB, {4 * kMiB, 4 * kMiB, 2 * kMiB}},
      {100, 500'000, {204'800, 204'800, 90'400}},
      {16, 150'000, {65'536, 65'536, 18'928}},
      {10'000, 5 * kMiB, {4 * kMiB, 1 * kMiB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up_kbps);
    reset_api();
    // The record belongs to the fixture, so replacing the server does not empty it.
    progress_.clear();
    // The first limit is for uploads, the second for downloads; 0 means none.
    limiter_.set_limits(c.up_kbps, 0);
    const std::string content = content_of(c.size);
    UploadJob job = upload_job("big.bin", content);
    open_session();
    accept_chunks(c.chunks);
    api().answers().commit_upload.push(stored("big.bin"));

    EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("big.bin")}));

    EXPECT_EQ(chunk_sizes(), c.chunks);
    // The chunks follow each other and carry the file's bytes.
    std::uint64_t sent = 0;
    for (const auto& chunk : api().calls_of<call::UploadChunk>()) {
      EXPECT_EQ(chunk.offset, sent);
      EXPECT_EQ(chunk.digest, protocol::testing::digest_of(
                                  std::string_view(content).substr(chunk.offset, chunk.length)));
      sent += chunk.length;
    }
    EXPECT_EQ(sent, content.size());
    const auto created = api().calls_of<call::UploadCreate>();
    ASSERT_EQ(created.size(), 1u);
    // The job's key plus a suffix for each kind of request: "-c" opens the session, "-m" commits
    // and "-d" sends directly. A repeated request thus carries the same key as the first.
    EXPECT_EQ(created[0].idempotency_key, "k-c");
    EXPECT_EQ(created[0].request.name, "big.bin");
    EXPECT_EQ(created[0].request.size, c.size);
    EXPECT_EQ(created[0].request.sha256, job.sha256);
    const auto committed = api().calls_of<call::CommitUpload>();
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].idempotency_key, "k-m");
    EXPECT_EQ(committed[0].request.upload_id, UploadId("u1"));
    EXPECT_EQ(committed[0].request.target, job.target);
    // The new session is reported once and the start of the commit once; the chunks in between
    // report nothing.
    EXPECT_THAT(progress_,
                ElementsAre(UpState{UploadId("u1"), false}, UpState{UploadId("u1"), true}));
    EXPECT_EQ(job.state, (UpState{UploadId("u1"), true}));
    // Paced: every chunk of a limited upload waits for its share.
    EXPECT_EQ(pacer_.sleeps().empty(), c.up_kbps == 0);
  }
}

TEST_F(TransferTest, EmptyFileOpensASessionSendsNothingAndCommits) {
  UploadJob job = upload_job("empty", "");
  open_session();
  api().answers().commit_upload.push(stored("empty"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("empty")}));
  EXPECT_THAT(api().calls_of<call::UploadChunk>(), IsEmpty());
  // One request opens the session and one commits it.
  EXPECT_EQ(api().calls().size(), 2u);
  EXPECT_EQ(progress_.size(), 2u);
}

TEST_F(TransferTest, CommittingUploadOnlyRepeatsTheCommit) {
  UploadJob job = upload_job("a.txt", "hello");
  // An earlier run had sent every byte, so this one must neither ask for the offset nor open a
  // session.
  job.state = {UploadId("u9"), true};
  api().answers().commit_upload.push(stored("a.txt"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("a.txt")}));
  const auto calls = api().calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& commit = std::get<call::CommitUpload>(calls[0]);
  EXPECT_EQ(commit.idempotency_key, "k-m");
  EXPECT_EQ(commit.request.upload_id, UploadId("u9"));
  // The state was already committing, so there is nothing new to record.
  EXPECT_THAT(progress_, IsEmpty());
}

TEST_F(TransferTest, CommittingWithoutASessionIsRefused) {
  UploadJob job = upload_job("a.txt", "hello");
  job.state = {std::nullopt, true};
  // Set as well, to show that the broken state is noticed before the single-request form is tried.
  job.direct = true;

  EXPECT_EQ(upload(job), UpNet(UpNet::Broken{"sessione di caricamento"}));
  EXPECT_THAT(api().calls(), IsEmpty());
  EXPECT_THAT(progress_, IsEmpty());
}

TEST_F(TransferTest, KnownSessionResumesAtTheServersOffset) {
  const std::string content = content_of(5 * kMiB);
  UploadJob job = upload_job("f", content);
  job.state = {UploadId("u1"), false};
  // The server's offset decides where to resume: from 3 MiB of a 5 MiB file, one chunk of 2 MiB is
  // left.
  api().answers().upload_offset.push(3 * kMiB);
  api().answers().upload_chunk.push(5 * kMiB);
  api().answers().commit_upload.push(stored("f"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
  EXPECT_THAT(chunk_offsets(), ElementsAre(3 * kMiB));
  EXPECT_THAT(chunk_sizes(), ElementsAre(2 * kMiB));
  EXPECT_THAT(api().calls_of<call::UploadCreate>(), IsEmpty());
  // The session came from the journal, so only the start of the commit is news.
  EXPECT_THAT(progress_, ElementsAre(UpState{UploadId("u1"), true}));
}

TEST_F(TransferTest, OffsetMismatchResumesWhereTheServerIs) {
  const std::string content = content_of(3000);
  {
    SCOPED_TRACE("offset stated");
    UploadJob job = upload_job("f", content);
    open_session();
    // The server holds 1000 of the 3000 bytes and says so; the next chunk carries the remaining
    // 2000 without a separate query.
    api().answers().upload_chunk.push(server(ErrorCode::kOffsetMismatch, 1000));
    api().answers().upload_chunk.push(3000);
    api().answers().commit_upload.push(stored("f"));

    EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
    EXPECT_THAT(chunk_offsets(), ElementsAre(0, 1000));
    EXPECT_THAT(chunk_sizes(), ElementsAre(3000, 2000));
    EXPECT_THAT(api().calls_of<call::UploadOffset>(), IsEmpty());
  }
  {
    SCOPED_TRACE("offset asked");
    reset_api();
    UploadJob job = upload_job("f", content);
    open_session();
    // No offset in the error this time, so the upload has to ask and is told 2500.
    api().answers().upload_chunk.push(server(ErrorCode::kOffsetMismatch));
    api().answers().upload_offset.push(2500);
    api().answers().upload_chunk.push(3000);
    api().answers().commit_upload.push(stored("f"));

    EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
    EXPECT_THAT(chunk_offsets(), ElementsAre(0, 2500));
    EXPECT_EQ(api().calls_of<call::UploadOffset>().size(), 1u);
  }
}

TEST_F(TransferTest, EachChunkCarriesTheFileBytesAtItsOffset) {
  // The second chunk is the one read ahead; the server then sends the upload
  // back to an offset the chunk read ahead does not start at.
  const std::string content = content_of(10 * kMiB);
  UploadJob job = upload_job("f", content);
  open_session();
  api().answers().upload_chunk.push(4 * kMiB);
  // Refuses the chunk at 4 MiB and points to 6 MiB. The 4 MiB left from there fit in one chunk,
  // which brings the session to 10 MiB.
  api().answers().upload_chunk.push(server(ErrorCode::kOffsetMismatch, 6 * kMiB));
  api().answers().upload_chunk.push(10 * kMiB);
  api().answers().commit_upload.push(stored("f"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
  EXPECT_THAT(chunk_offsets(), ElementsAre(0, 4 * kMiB, 6 * kMiB));
  for (const auto& chunk : api().calls_of<call::UploadChunk>()) {
    EXPECT_EQ(chunk.digest, protocol::testing::digest_of(
                                std::string_view(content).substr(chunk.offset, chunk.length)))
        << "at " << chunk.offset;
  }
}

TEST_F(TransferTest, EndlessOffsetMismatchEndsWithTheLastError) {
  UploadJob job = upload_job("f", content_of(3000));
  open_session();
  // More answers than the budget allows, so that the run ends by its own limit and not because the
  // script ran out.
  for (int i = 0; i < 10; ++i) {
    api().answers().upload_chunk.push(server(ErrorCode::kOffsetMismatch, 1000));
  }

  const UpNet net = upload(job);
  EXPECT_EQ(net, UpNet(UpNet::Transfer{server(ErrorCode::kOffsetMismatch, 1000)}));
  // Three setbacks are tolerated and the fourth ends the run, which makes four chunks sent.
  EXPECT_EQ(chunk_offsets().size(), static_cast<std::size_t>(kMaxStalls + 1));
  EXPECT_THAT(api().calls_of<call::CommitUpload>(), IsEmpty());
}

TEST_F(TransferTest, ChunksThatNeverAdvanceEndTheRun) {
  UploadJob job = upload_job("f", content_of(3000));
  open_session();
  // Each chunk is accepted, yet the offset stays at 0, which counts against the same budget as a
  // mismatch.
  for (int i = 0; i < 10; ++i) api().answers().upload_chunk.push(std::uint64_t{0});

  const UpNet net = upload(job);
  ASSERT_NE(net.get_if<UpNet::Transfer>(), nullptr);
  // No request failed, so there is no server error to pass on and the run ends with a protocol
  // error of its own.
  EXPECT_EQ(net.get_if<UpNet::Transfer>()->error.kind(), ClientError::Kind::kProtocol);
  EXPECT_EQ(chunk_offsets().size(), static_cast<std::size_t>(kMaxStalls + 1));
  EXPECT_THAT(api().calls_of<call::CommitUpload>(), IsEmpty());
}

TEST_F(TransferTest, ProgressBetweenSetbacksDoesNotRenewTheirBudget) {
  const ClientError back_to_start = server(ErrorCode::kOffsetMismatch, 0);
  struct Case {
    std::string_view name;
    // One period of the server's answers to the chunks, repeated: an error,
    // or success with the offset it holds.
    std::vector<std::expected<std::uint64_t, ClientError>> period;
    // Empty when the setback is an accepted chunk, which brings no error to return.
    std::optional<ClientError> last_error;
  };
  // With four setbacks allowed in all, a period of two answers gives 4 * 2 = 8 chunks and a period
  // of three gives 12. If progress renewed the budget, the runs would go on past that.
  const Case cases[] = {
      {"accepted, then sent back", {1000, std::unexpected(back_to_start)}, back_to_start},
      {"accepted twice, then sent back",
       {1000, 2000, std::unexpected(back_to_start)},
       back_to_start},
      {"accepted, then taken back", {1000, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_api();
    UploadJob job = upload_job("f", content_of(3000));
    open_session();
    for (int round = 0; round < 10; ++round) {
      for (const auto& answer : c.period) api().answers().upload_chunk.push(answer);
    }

    const UpNet net = upload(job);
    const auto* failed = net.get_if<UpNet::Transfer>();
    ASSERT_NE(failed, nullptr);
    if (c.last_error) {
      EXPECT_EQ(failed->error, *c.last_error);
    } else {
      EXPECT_EQ(failed->error.kind(), ClientError::Kind::kProtocol);
    }
    // Each period ends in one setback, and the run ends at the first one past
    // the budget.
    EXPECT_EQ(chunk_offsets().size(), static_cast<std::size_t>(kMaxStalls + 1) * c.period.size());
    EXPECT_THAT(api().calls_of<call::CommitUpload>(), IsEmpty());
  }
}

TEST_F(TransferTest, RetryBudgetCoversTheWholeRun) {
  const ClientError busy = server(ErrorCode::kRateLimited);
  struct Case {
    std::string_view name;
    // Per chunk attempt: an error, or success with the next offset.
    std::vector<std::optional<ClientError>> answers;
    bool completes;
    // The offset is asked again after each refusal that is retried. The fourth refusal ends the
    // run without asking, hence 3 even in the cases that fail.
    std::size_t offset_queries;
  };
  const Case cases[] = {
      {"four refusals", {busy, busy, busy, busy}, false, 3},
      {"three refusals then success", {busy, busy, busy, std::nullopt, std::nullopt}, true, 3},
      // A success in between does not give the budget back.
      {"refusal, success, three refusals", {busy, std::nullopt, busy, busy, busy}, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_api();
    // Two chunks of 4 MiB: the server takes each whole or refuses it.
    const std::string content = content_of(8 * kMiB);
    UploadJob job = upload_job("f", content);
    open_session();
    // The bytes the server has taken so far; a refused chunk leaves it as it is, an accepted one
    // adds 4 MiB.
    std::uint64_t held = 0;
    for (const auto& answer : c.answers) {
      if (answer) {
        api().answers().upload_chunk.push(*answer);
        // Queued for every refusal, though the one that ends the run leaves its answer unused.
        api().answers().upload_offset.push(held);
      } else {
        api().answers().upload_chunk.push(held += 4 * kMiB);
      }
    }
    api().answers().commit_upload.push(stored("f"));

    const UpNet net = upload(job);
    if (c.completes) {
      EXPECT_EQ(net, UpNet(UpNet::Done{stored("f")}));
    } else {
      // The refusal itself comes back as the result, so the caller sees why the upload stopped.
      EXPECT_EQ(net, UpNet(UpNet::Transfer{busy}));
    }
    EXPECT_EQ(api().calls_of<call::UploadOffset>().size(), c.offset_queries);
    // Every scripted attempt was made and none beyond them.
    EXPECT_EQ(api().calls_of<call::UploadChunk>().size(), c.answers.size());
  }
}

TEST_F(TransferTest, VanishedSessionRestartsOnlyWhenTheServerAnswers) {
  struct Case {
    std::string_view name;
    bool on_chunk;
    // What the server answers when asked for its latest cursor, the request used to find out
    // whether it can be reached; empty means that it answers normally.
    std::optional<ClientError> cursor_error;
    UpNet expected;
  };
  const ClientError offline = ClientError::network("offline");
  // A chunk refused for an unknown session restarts at once. When the offset query is refused, the
  // second request decides: an answer means the session is really gone, a failure keeps the
  // session for another attempt.
  const Case cases[] = {
      {"chunk refused", true, std::nullopt, UpNet::Restart{}},
      {"offset query, server answers", false, std::nullopt, UpNet::Restart{}},
      {"offset query, server unreachable", false, offline, UpNet::Transfer{offline}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_api();
    UploadJob job = upload_job("f", content_of(100));
    if (c.on_chunk) {
      open_session();
      api().answers().upload_chunk.push(server(ErrorCode::kUploadNotFound));
    } else {
      // A session from the journal makes the run begin with the offset query instead of opening a
      // new one.
      job.state = {UploadId("u1"), false};
      api().answers().upload_offset.push(server(ErrorCode::kUploadNotFound));
      if (c.cursor_error) {
        api().answers().latest_cursor.push(*c.cursor_error);
      } else {
        api().answers().latest_cursor.push(protocol::Cursor("c1"));
      }
    }
    EXPECT_EQ(upload(job), c.expected);
    EXPECT_THAT(api().calls_of<call::CommitUpload>(), IsEmpty());
  }
}

TEST_F(TransferTest, FileModifiedBetweenChunksRestartsBeforeTheNextOne) {
  UploadJob job = upload_job("f", content_of(6 * kMiB));
  open_session();
  // The second answer is there only so that a missing check would show as a second chunk sent; the
  // run must end before using it.
  accept_chunks({4 * kMiB, 2 * kMiB});
  api().on_chunk = [&] {
    // `UTIME_OMIT` leaves the access time alone and only the modification time moves. Size and
    // bytes stay the same, so this time is the one sign of the change.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               {.tv_sec = 12345, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.at("f").c_str(), times, 0), 0);
  };

  EXPECT_EQ(upload(job), UpNet(UpNet::Restart{}));
  EXPECT_EQ(api().calls_of<call::UploadChunk>().size(), 1u);
}

TEST_F(TransferTest, VanishedFileRestartsWithoutSending) {
  UploadJob job = upload_job("f", content_of(100));
  job.state = {UploadId("u1"), false};
  // The offset query comes before the file is looked at, so it needs an answer even though no
  // chunk follows.
  api().answers().upload_offset.push(std::uint64_t{0});
  ASSERT_EQ(::unlink(dir_.at("f").c_str()), 0);

  EXPECT_EQ(upload(job), UpNet(UpNet::Restart{}));
  EXPECT_THAT(api().calls_of<call::UploadChunk>(), IsEmpty());
}

TEST_F(TransferTest, ProgressFailureEndsTheRun) {
  UploadJob job = upload_job("f", content_of(100));
  open_session();
  // The callback fails on its first call, right after the session is opened.
  progress_failure_ = db::DbError{.code = 13, .message = "disco pieno"};

  EXPECT_EQ(upload(job), UpNet(UpNet::Journal{*progress_failure_}));
  // No bytes are sent for a session that could not be recorded.
  EXPECT_THAT(api().calls_of<call::UploadChunk>(), IsEmpty());
}

TEST_F(TransferTest, DirectUploadSendsTheWholeContentOnce) {
  const std::string content = content_of(1000);
  UploadJob job = upload_job("f", content);
  job.direct = true;
  api().answers().upload_direct.push(stored("f"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
  const auto sent = api().calls_of<call::UploadDirect>();
  ASSERT_EQ(sent.size(), 1u);
  // The single request has its own suffix, so it shares no idempotency key with a session opened
  // after a refusal.
  EXPECT_EQ(sent[0].idempotency_key, "k-d");
  EXPECT_EQ(sent[0].content, vector_of(content));
  EXPECT_EQ(sent[0].request.name, "f");
  EXPECT_EQ(sent[0].request.size, 1000u);
  EXPECT_EQ(sent[0].request.sha256, job.sha256);
  EXPECT_EQ(api().calls().size(), 1u);
  // There is no session to resume, so the journal has no state to follow.
  EXPECT_THAT(progress_, IsEmpty());
  EXPECT_TRUE(job.direct);
}

TEST_F(TransferTest, DirectUploadOfChangedContentRestartsWithoutRequests) {
  UploadJob job = upload_job("f", "first");
  job.direct = true;
  // Same length, same times: only the hash tells.
  job.sha256 = ContentHash::of(bytes_of("other"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Restart{}));
  EXPECT_THAT(api().calls(), IsEmpty());
}

TEST_F(TransferTest, RefusedDirectUploadFallsBackToASession) {
  // These codes turn down the single-request form, not the upload itself, so the same run goes on
  // with a session.
  for (ErrorCode code :
       {ErrorCode::kPayloadTooLarge, ErrorCode::kNotFound, ErrorCode::kInvalidRequest}) {
    SCOPED_TRACE(protocol::wire_string(code));
    reset_api();
    UploadJob job = upload_job("f", content_of(1000));
    job.direct = true;
    api().answers().upload_direct.push(server(code));
    open_session();
    accept_chunks({1000});
    api().answers().commit_upload.push(stored("f"));

    EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
    // The cleared flag travels back with the job, so a later run does not try the refused form
    // again.
    EXPECT_FALSE(job.direct);
    EXPECT_EQ(api().calls_of<call::UploadCreate>()[0].idempotency_key, "k-c");
    EXPECT_EQ(api().calls_of<call::CommitUpload>().size(), 1u);
  }
}

TEST_F(TransferTest, OtherDirectRefusalIsFinal) {
  UploadJob job = upload_job("f", content_of(10));
  job.direct = true;
  // A session would not help against a full quota, so the error is returned and `direct` stays
  // set.
  api().answers().upload_direct.push(server(ErrorCode::kQuotaExceeded));

  EXPECT_EQ(upload(job), UpNet(UpNet::Final{server(ErrorCode::kQuotaExceeded)}));
  EXPECT_TRUE(job.direct);
}

TEST_F(TransferTest, LimitedUploadUsesASessionEvenWhenDirect) {
  // A single request would send all its bytes at once; only a session's chunks can be paced. This
  // holds even for ten bytes.
  limiter_.set_limits(100, 0);
  UploadJob job = upload_job("f", content_of(10));
  job.direct = true;
  open_session();
  accept_chunks({10});
  api().answers().commit_upload.push(stored("f"));

  EXPECT_EQ(upload(job), UpNet(UpNet::Done{stored("f")}));
  EXPECT_THAT(api().calls_of<call::UploadDirect>(), IsEmpty());
}

TEST_F(TransferTest, DownloadResumesOrStartsOverByTheStagingLength) {
  const std::string content = content_of(5 * kMiB);
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> staged;
    std::vector<Range> ranges;
  };
  // A shorter file is taken as the start of the content and the rest is asked for: 3 MiB held
  // leaves 3 to 5 MiB. A file of the full length needs no request, only the hash check. A longer
  // one cannot be a partial download and is fetched again from 0.
  const Case cases[] = {
      {"no staging file", std::nullopt, {{0, 4 * kMiB}, {4 * kMiB, 5 * kMiB}}},
      {"partial staging file", 3 * kMiB, {{3 * kMiB, 5 * kMiB}}},
      {"complete staging file", 5 * kMiB, {}},
      {"longer staging file", 6 * kMiB, {{0, 4 * kMiB}, {4 * kMiB, 5 * kMiB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_api();
    ::unlink(dir_.at(".~sync-staging/n1").c_str());
    if (c.staged) {
      // Beyond the content the bytes are junk an older run could have left.
      dir_.write(".~sync-staging/n1", (content + content_of(kMiB)).substr(0, *c.staged));
    }
    serve(content, c.ranges);

    EXPECT_EQ(download(download_job(content)), DlNet(DlNet::Done{}));
    EXPECT_EQ(asked_ranges(), c.ranges);
    EXPECT_TRUE(dir_.read(".~sync-staging/n1") == content);
    for (const auto& asked : api().calls_of<call::Download>()) {
      EXPECT_EQ(asked.request.node, NodeId("n1"));
      // Every range names the same revision, so that pieces of two versions cannot end up in one
      // file.
      EXPECT_EQ(asked.request.if_match, Revision("r1"));
    }
  }
}

TEST_F(TransferTest, ShortAndOverlongChunksAreContinuedAndCut) {
  const std::string content = content_of(300);
  // A short first chunk, then one that carries more than was asked.
  api().answers().download.push(DownloadChunk{.data = vector_of(content.substr(0, 100))});
  // From offset 100 the download asks for 200 bytes and receives 205. The five extra ones must not
  // reach the file, or its length and hash would be wrong.
  api().answers().download.push(DownloadChunk{.data = vector_of(content.substr(100) + "extra")});

  EXPECT_EQ(download(download_job(content)), DlNet(DlNet::Done{}));
  EXPECT_THAT(asked_ranges(), ElementsAre(Range{0, 300}, Range{100, 300}));
  EXPECT_TRUE(dir_.read(".~sync-staging/n1") == content);
}

TEST_F(TransferTest, LimitedDownloadFetchesPacedChunks) {
  limiter_.set_limits(0, 100);
  const std::string content = content_of(300'000);
  // 100 KiB/s gives chunks of 204,800 bytes, which leaves 95,200 for the second.
  serve(content, {{0, 204'800}, {204'800, 300'000}});
  // Each chunk is asked for only once the one before is written and paced.
  std::vector<std::uint64_t> staged_when_asked;
  api().on_download = [&](const protocol::DownloadRequest&) {
    staged_when_asked.push_back(std::filesystem::file_size(dir_.at(".~sync-staging/n1")));
  };

  EXPECT_EQ(download(download_job(content)), DlNet(DlNet::Done{}));
  // One wait for each chunk, the last included.
  EXPECT_EQ(pacer_.sleeps().size(), 2u);
  // The staging file already exists, empty, at the first request and holds the whole first chunk
  // at the second.
  EXPECT_THAT(staged_when_asked, ElementsAre(0, 204'800));
}

TEST_F(TransferTest, StagingFileTurnedFolderMidDownloadIsALocalFailure) {
  const std::string content = content_of(5 * kMiB);
  serve(content, {{0, 4 * kMiB}, {4 * kMiB, 5 * kMiB}});
  api().on_download = [&](const protocol::DownloadRequest& request) {
    // Acts on the first request only; by the second the name may already be a folder.
    if (request.start != 0) return;
    ::unlink(dir_.at(".~sync-staging/n1").c_str());
    // The folder takes the file's name after the download has started, so its later use of that
    // path meets a directory.
    dir_.mkdir(".~sync-staging/n1");
  };

  const DownloadJob job = download_job(content);
  const DlNet net = download(job);
  ASSERT_NE(net.get_if<DlNet::Local>(), nullptr);
  EXPECT_EQ(net.get_if<DlNet::Local>()->path, job.staging);
  EXPECT_EQ(net.get_if<DlNet::Local>()->error.kind, platform::FsErrorKind::kIsADirectory);
}

TEST_F(TransferTest, FailedDownloadKeepsThePartialFileOnlyForPassingFailures) {
  struct Case {
    ClientError error;
    bool kept;
  };
  // More failures keep the file than `is_transient` accepts: `kNotEnabled` is not transient there,
  // yet the bytes already fetched stay here, as they do for the account and feature codes beside
  // it. The last three give no reason to expect the same content later, so the partial file goes.
  const Case cases[] = {
      {server(ErrorCode::kMaintenance), true},
      {server(ErrorCode::kRateLimited), true},
      {ClientError::network("reset"), true},
      {ClientError::keychain("locked"), true},
      {server(ErrorCode::kNotEnabled), true},
      {server(ErrorCode::kTwoFactorSetupRequired), true},
      {server(ErrorCode::kEmailNotVerified), true},
      {server(ErrorCode::kFeatureDisabled), true},
      {server(ErrorCode::kForbidden), false},
      {server(ErrorCode::kNotFound), false},
      {ClientError::protocol("bad range"), false},
  };
  const std::string content = content_of(6 * kMiB);
  for (const Case& c : cases) {
    // Failing at once, or after a first chunk that is written meanwhile.
    for (const std::uint64_t written : {std::uint64_t{0}, 4 * kMiB}) {
      SCOPED_TRACE(protocol::to_string(c.error) + " after " + std::to_string(written));
      reset_api();
      dir_.write(".~sync-staging/n1", content.substr(0, kMiB));
      // Covers 1 to 5 MiB of the 6 MiB content, so one more request is due and meets the error.
      if (written != 0) serve(content, {{kMiB, kMiB + written}});
      api().answers().download.push(c.error);

      EXPECT_EQ(download(download_job(content)), DlNet(DlNet::Client{c.error}));
      EXPECT_EQ(dir_.exists(".~sync-staging/n1"), c.kept);
      if (c.kept) {
        // What was received before the failure must be on disk in full: 1 MiB, or 5 MiB when a
        // chunk came first.
        EXPECT_TRUE(dir_.read(".~sync-staging/n1") == content.substr(0, kMiB + written));
      }
    }
  }
}

TEST_F(TransferTest, UnexpectedContentRemovesTheStagingFile) {
  const std::string content = content_of(1000);
  // Large enough to be hashed while it is written.
  const std::string large = content_of(3 * kMiB);
  std::string altered = large;
  // One bit flipped past the middle leaves the length right, so only the hash can tell.
  altered[2 * kMiB] ^= 1;
  struct Case {
    std::string_view name;
    // A reference, so the strings declared above must outlive the cases.
    const std::string& expected;
    DownloadChunk chunk;
  };
  // The first case has the right bytes, but the hash the server states contradicts the job's. An
  // empty chunk would never advance the download, so it counts as wrong content. In the third case
  // the last byte should be 53 and is "x", 120.
  const Case cases[] = {
      {"server states another hash", content,
       DownloadChunk{.data = vector_of(content), .sha256 = std::string(64, 'a')}},
      {"empty chunk", content, DownloadChunk{}},
      {"finished file hashes differently", content,
       DownloadChunk{.data = vector_of(content_of(999) + "x")}},
      {"large chunk hashes differently", large, DownloadChunk{.data = vector_of(altered)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_api();
    api().answers().download.push(c.chunk);

    EXPECT_EQ(download(download_job(c.expected)), DlNet(DlNet::Mismatch{}));
    EXPECT_FALSE(dir_.exists(".~sync-staging/n1"));
  }
}

TEST_F(TransferTest, ResumedStagingFileWithOtherBytesIsNotTrusted) {
  const std::string content = content_of(3 * kMiB);
  std::string staged = content.substr(0, kMiB);
  // The damage lies in the part already on disk, while the served bytes are correct. The final
  // hash therefore has to cover the whole file and not just what this run fetched.
  staged[kMiB / 2] ^= 1;
  dir_.write(".~sync-staging/n1", staged);
  serve(content, {{kMiB, 3 * kMiB}});

  EXPECT_EQ(download(download_job(content)), DlNet(DlNet::Mismatch{}));
  EXPECT_FALSE(dir_.exists(".~sync-staging/n1"));
}

TEST_F(TransferTest, MatchingStatedHashIsAccepted) {
  const std::string content = content_of(1000);
  const DownloadJob job = download_job(content);
  // The counterpart of the refused stated hash above: one equal to the job's lets the download
  // finish.
  api().answers().download.push(DownloadChunk{.data = vector_of(content), .sha256 = job.sha256});

  EXPECT_EQ(download(job), DlNet(DlNet::Done{}));
}

TEST_F(TransferTest, EmptyDownloadNeedsNoRequest) {
  EXPECT_EQ(download(download_job("")), DlNet(DlNet::Done{}));
  EXPECT_THAT(api().calls(), IsEmpty());
  // The empty file must exist all the same, because `Done` promises a staging file that holds the
  // whole content.
  EXPECT_TRUE(dir_.exists(".~sync-staging/n1"));
  EXPECT_EQ(dir_.read(".~sync-staging/n1"), "");
}

TEST_F(TransferTest, StagingFolderMissingIsALocalFailure) {
  DownloadJob job = download_job("abc");
  job.staging = RelPath::parse("missing/n1");

  const DlNet net = download(job);
  ASSERT_NE(net.get_if<DlNet::Local>(), nullptr);
  EXPECT_EQ(net.get_if<DlNet::Local>()->path, job.staging);
  // The staging file is opened before the first request, so a local problem costs no traffic.
  EXPECT_THAT(api().calls(), IsEmpty());
}

TEST_F(TransferTest, RunOneHandsBackTheJobWithItsNewState) {
  {
    UploadJob job = upload_job("f", content_of(10));
    open_session();
    accept_chunks({10});
    api().answers().commit_upload.push(stored("f"));

    // The job is passed by value, so the local `job` keeps its old state; the new one is only in
    // what comes back.
    Net net = run_one(*api_, fs_, kTransferSize, job, limiter_);
    auto* up = std::get_if<Net::Up>(&net.value);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->net, UpNet(UpNet::Done{stored("f")}));
    // The expected job is the original with just the state moved forward; the comparison then
    // shows that no other field changed.
    job.state = {UploadId("u1"), true};
    EXPECT_EQ(up->job, job);
  }
  {
    const std::string content = content_of(10);
    const DownloadJob job = download_job(content);
    serve(content, {{0, 10}});

    Net net = run_one(*api_, fs_, kTransferSize, job, limiter_);
    auto* down = std::get_if<Net::Down>(&net.value);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->net, DlNet(DlNet::Done{}));
    // A download never changes its job, so it comes back equal to the one handed in.
    EXPECT_EQ(down->job, job);
  }
}

}  // namespace
}  // namespace corvessa::engine::transfer
