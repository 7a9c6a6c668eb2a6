// The service against the archive model over loopback HTTP: what one round
// leaves failed, and a stop while a file is on its way.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/patience.h"
#include "protocol/testing/call_script.h"
#include "service/testing/service_setup.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using engine::events::EngineState;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::testing::call::CommitUpload;
using protocol::testing::call::UploadChunk;
using testing::ServiceSetup;

bool is_idle(const SyncService& service) { return service.status().state == EngineState::Idle{}; }

ClientError refusal(ErrorCode code) { return ClientError::api(ApiError{.code = code}); }

TEST(ServiceRounds, WhatARunLeavesFailedTheNextRoundTakesUp) {
  struct Case {
    std::string name;
    std::function<void(ServiceSetup&)> arrange;
    // Polled repeatedly, so it must also give a plain false while the file is not there yet.
    std::function<bool(ServiceSetup&)> arrived;
  };
  const auto uploaded = [](ServiceSetup& setup) {
    // `content` gives an optional, so a missing file simply compares unequal.
    return setup.archive->content("a.txt") == "uno";
  };
  // Refused twice: the run tries once more at once, so only the next round
  // gets the file through.
  const std::vector<Case> cases = {
      {"a commit refused for its hash",
       [](ServiceSetup& setup) {
         setup.dir.write("radice/a.txt", "uno");
         for (int i = 0; i < 2; ++i) {
           setup.archive->answers().commit_upload.push(refusal(ErrorCode::kHashMismatch));
         }
       },
       uploaded},
      {"a download answered with another revision",
       [](ServiceSetup& setup) {
         setup.archive->put_file("a.txt", "uno");
         for (int i = 0; i < 2; ++i) {
           setup.archive->answers().download.push(refusal(ErrorCode::kConflict));
         }
       },
       [](ServiceSetup& setup) {
         // The existence check comes first because polling starts before the download has
         // finished.
         return setup.dir.exists("radice/a.txt") && setup.dir.read("radice/a.txt") == "uno";
       }},
      {"an upload session that expired",
       [](ServiceSetup& setup) {
         setup.dir.write("radice/a.txt", "uno");
         for (int i = 0; i < 2; ++i) {
           setup.archive->answers().upload_chunk.push(refusal(ErrorCode::kUploadNotFound));
         }
       },
       uploaded},
  };
  for (const Case& c : cases) {
    // A new setup for each case keeps the files and queued refusals of one out of the next.
    ServiceSetup setup;
    setup.dir.mkdir("radice");
    c.arrange(setup);
    auto service = setup.start();
    ASSERT_TRUE(service.has_value()) << c.name;
    // Both conditions are needed, as the file can arrive while the round is still busy.
    EXPECT_TRUE(ServiceSetup::eventually([&] { return c.arrived(setup) && is_idle(*service); }))
        << c.name;
  }
}

TEST(ServiceRounds, AFileThatKeepsFailingIsNotTriedRoundAfterRound) {
  ServiceSetup setup;
  setup.dir.mkdir("radice");
  setup.dir.write("radice/a.txt", "uno");
  // A standing answer, unlike `push`, which queues a single one: each commit fails, however often
  // it is tried.
  setup.archive->answers().commit_upload.answer_with([](const CommitUpload&) {
    return std::optional(std::expected<protocol::Entry, ClientError>(
        std::unexpect, refusal(ErrorCode::kHashMismatch)));
  });
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  // Rounds come every 100 ms: thirty of them.
  std::this_thread::sleep_for(3s);
  // At two tries a round, thirty rounds would make about sixty commits. Four leaves room for two
  // rounds' worth.
  EXPECT_LE(setup.archive->calls_of<CommitUpload>().size(), 4u);
}

TEST(ServiceRounds, AStopDuringASlowUploadEndsItAtOnceAndTheNextStartFinishesIt) {
  ServiceSetup setup;
  setup.dir.mkdir("radice");
  std::string content(8 * 1024 * 1024, '\0');
  // Gives 0, 31, 62 and so on, wrapping at 253: index 8 holds 248 and index 9 holds 26. The
  // pattern repeats every 253 bytes, which does not divide any power of two, so blocks of such a
  // size would show if swapped.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 253);
  setup.dir.write("radice/grande.bin", content);
  // A line so slow that no chunk gets through until the test lets it.
  std::promise<void> line_free;
  std::shared_future<void> free_line = line_free.get_future().share();
  setup.archive->answers().upload_chunk.answer_with([free_line](const UploadChunk&) {
    free_line.wait();
    // An empty optional leaves the answer to the archive model, so the upload can succeed once the
    // line is free.
    return std::optional<std::expected<std::uint64_t, ClientError>>();
  });

  // Held in an optional so that the test can destroy the service at a chosen moment.
  std::optional<SyncService> service;
  {
    auto started = setup.start();
    ASSERT_TRUE(started.has_value());
    service.emplace(std::move(*started));
  }
  ASSERT_TRUE(ServiceSetup::eventually(
      [&] { return !setup.archive->calls_of<UploadChunk>().empty(); }, 5s));
  // The stop ends while the chunk is still on its way.
  auto stopped = std::async(std::launch::async, [&] { service.reset(); });
  const bool ended = stopped.wait_for(base::testing::patience()) == std::future_status::ready;
  // Released whether or not the stop ended in time. A stop that does depend on the chunk can then
  // still finish, and the test fails instead of hanging.
  line_free.set_value();
  stopped.wait();
  EXPECT_TRUE(ended);
  // The file must still be missing here, or the second start would prove nothing.
  EXPECT_FALSE(setup.archive->content("grande.bin").has_value());

  // Uses the same setup, so the second service finds the folder and whatever state the first one
  // left.
  auto again = setup.start();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(ServiceSetup::eventually(
      [&] { return setup.archive->content("grande.bin") == content && is_idle(*again); }, 10s));
}

}  // namespace
}  // namespace corvessa::service
