// The service against the archive model over loopback HTTP: what one round
// leaves failed, and a stop while a file is on its way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

bool idle(const SyncService& service) { return service.status().state == EngineState::Idle{}; }

ClientError refusal(ErrorCode code) { return ClientError::api(ApiError{.code = code}); }

TEST(ServiceRounds, WhatARunLeavesFailedTheNextRoundTakesUp) {
  struct Case {
    std::string name;
    std::function<void(ServiceSetup&)> arrange;
    std::function<bool(ServiceSetup&)> arrived;
  };
  const auto uploaded = [](ServiceSetup& setup) {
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
    ServiceSetup setup;
    setup.dir.mkdir("radice");
    c.arrange(setup);
    auto service = setup.start();
    ASSERT_TRUE(service.has_value()) << c.name;
    EXPECT_TRUE(ServiceSetup::eventually([&] { return c.arrived(setup) && idle(*service); }, 5s))
        << c.name;
  }
}

TEST(ServiceRounds, AFileThatKeepsFailingIsNotTriedRoundAfterRound) {
  ServiceSetup setup;
  setup.dir.mkdir("radice");
  setup.dir.write("radice/a.txt", "uno");
  setup.archive->answers().commit_upload.answer_with([](const CommitUpload&) {
    return std::optional(std::expected<protocol::Entry, ClientError>(
        std::unexpect, refusal(ErrorCode::kHashMismatch)));
  });
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  // Rounds come every 100 ms: thirty of them.
  std::this_thread::sleep_for(3s);
  EXPECT_LE(setup.archive->calls_of<CommitUpload>().size(), 4u);
}

TEST(ServiceRounds, AStopDuringASlowUploadEndsItAtOnceAndTheNextStartFinishesIt) {
  ServiceSetup setup;
  setup.dir.mkdir("radice");
  std::string content(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 253);
  setup.dir.write("radice/grande.bin", content);
  // A slow line: every chunk takes two seconds to get through.
  auto slow = std::make_shared<std::atomic<bool>>(true);
  setup.archive->answers().upload_chunk.answer_with([slow](const UploadChunk&) {
    if (slow->load()) std::this_thread::sleep_for(2s);
    return std::optional<std::expected<std::uint64_t, ClientError>>();
  });

  std::optional<SyncService> service;
  {
    auto started = setup.start();
    ASSERT_TRUE(started.has_value());
    service.emplace(std::move(*started));
  }
  ASSERT_TRUE(ServiceSetup::eventually(
      [&] { return !setup.archive->calls_of<UploadChunk>().empty(); }, 5s));
  const auto asked = std::chrono::steady_clock::now();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  EXPECT_FALSE(setup.archive->content("grande.bin").has_value());

  slow->store(false);
  auto again = setup.start();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(ServiceSetup::eventually(
      [&] { return setup.archive->content("grande.bin") == content && idle(*again); }, 10s));
}

}  // namespace
}  // namespace corvessa::service
