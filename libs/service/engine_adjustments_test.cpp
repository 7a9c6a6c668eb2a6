/*
 * Feeds hand-built server descriptions and engine configurations to adjust_engine and checks what
 * comes back: the adjusted configuration, the trash limits and the lines written to the log. Each
 * test gets its own fixture, which starts the log in a temporary directory before the body runs,
 * so log searches see that test's lines. The first three tests loop over tables of cases; the
 * others build one description and check several fields together.
 */
#include "service/engine_adjustments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/log/logfile.h"

namespace corvessa::service {
namespace {

using engine::exec::EngineConfig;
using protocol::ServerInfo;

// Sets the feature names alone; the other fields keep their defaults, so a test adds just what its
// case is about.
ServerInfo offering(std::vector<std::string> features) {
  return ServerInfo{.features = std::move(features)};
}

class EngineAdjustmentsTest : public ::testing::Test {
 protected:
  // dir_ is a member and so exists before SetUp runs. A failed ASSERT here keeps gtest from
  // running the test body, which would otherwise search a log that was never opened.
  void SetUp() override { ASSERT_TRUE(logfile::init(dir_.at("logs"))); }
  // Reads the file again on each call, so the text grows from case to case within one test.
  std::string log() const { return dir_.read("logs/corvessa.log"); }

  platform::testing::TempDir dir_;
};

TEST_F(EngineAdjustmentsTest, DirectUploadLimitIsTheServersCappedAtEightMiB) {
  struct Case {
    std::optional<std::uint64_t> server_size;
    std::uint64_t limit;
  };
  // 20 MiB is 20,971,520 bytes and is cut to the cap of 8 * 1024 * 1024 = 8,388,608, while 300,000
  // lies below it and passes unchanged. A missing size gives the 1 MiB default, but 0 is a size
  // the server did name and stays 0.
  const Case cases[] = {
      {20 * 1024 * 1024, 8'388'608},
      {300'000, 300'000},
      {std::nullopt, 1'048'576},
      {0, 0},
  };
  for (const Case& c : cases) {
    ServerInfo info = offering({"direct_upload"});
    info.upload.direct_max_size = c.server_size;
    const auto adjusted = adjust_engine(EngineConfig{}, info);
    EXPECT_EQ(adjusted.engine.direct_upload_limit, c.limit) << c.limit;
    // The searched text includes the words before the number, so the line for 300000 cannot pass
    // for the one expected for 0.
    EXPECT_NE(log().find(fmt::format("caricamento diretto fino a {} byte\n", c.limit)),
              std::string::npos);
  }
}

TEST_F(EngineAdjustmentsTest, DirectUploadsOnlyAtTheirOwnEndpoint) {
  struct Case {
    std::vector<std::string> features;
    std::optional<std::string> endpoint;
    bool offered;
  };
  // A missing endpoint counts as the usual one, but an empty string does not. Trailing slashes are
  // ignored, and "/uploads/directs" shows that a shared prefix is not enough. A matching endpoint
  // without the feature offers nothing.
  const Case cases[] = {
      {{"direct_upload"}, std::nullopt, true},
      {{"direct_upload"}, "/uploads/direct", true},
      {{"direct_upload"}, "/uploads/direct/", true},
      {{"direct_upload"}, "/uploads/direct///", true},
      {{"direct_upload"}, "/uploads/directs", false},
      {{"direct_upload"}, "/", false},
      {{"direct_upload"}, "", false},
      {{"tus"}, "/uploads/direct", false},
      {{"tus"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    ServerInfo info = offering(c.features);
    info.upload.direct_endpoint = c.endpoint;
    EngineConfig config;
    const auto adjusted = adjust_engine(config, info);
    EXPECT_EQ(adjusted.engine.direct_upload_limit.has_value(), c.offered)
        << c.endpoint.value_or("(none)");
  }
  // Searched once after the loop, so it shows that some refused case wrote the line, not which
  // one.
  EXPECT_NE(log().find("INFO caricamento diretto non disponibile: solo TUS\n"), std::string::npos);
}

TEST_F(EngineAdjustmentsTest, WorkersNeverExceedTheServersParallelTransfers) {
  struct Case {
    std::optional<std::uint32_t> server;
    std::size_t configured;
    std::size_t workers;
  };
  // The lower of the two counts wins: 2 against 4 gives 2, and 8 against 4 stays 4. A server count
  // of 0 or none sets no bound, and a configured 0 still ends as 1 worker.
  const Case cases[] = {
      {2, 4, 2}, {0, 4, 4}, {8, 4, 4}, {std::nullopt, 4, 4}, {3, 0, 1},
  };
  for (const Case& c : cases) {
    ServerInfo info;
    info.max_parallel_transfers = c.server;
    const auto adjusted = adjust_engine(EngineConfig{.workers = c.configured}, info);
    EXPECT_EQ(adjusted.engine.workers, c.workers) << c.server.value_or(99);
  }
}

TEST_F(EngineAdjustmentsTest, AConfiguredDirectLimitKeepsLimitAndWorkersAndLogsNothing) {
  ServerInfo info = offering({"direct_upload"});
  // Both server values lie below the configured ones, so a limit of 100 or a single worker would
  // show if either were applied.
  info.upload.direct_max_size = 100;
  info.max_parallel_transfers = 1;
  const auto adjusted =
      adjust_engine(EngineConfig{.direct_upload_limit = 5000, .workers = 4}, info);
  EXPECT_EQ(adjusted.engine.direct_upload_limit, 5000u);
  EXPECT_EQ(adjusted.engine.workers, 4u);
  // These words begin both the line that names a limit and the one that says direct uploads are
  // unavailable, so one search rules out both.
  EXPECT_EQ(log().find("caricamento diretto"), std::string::npos);
}

TEST_F(EngineAdjustmentsTest, ServerSwitchesAndDepth) {
  ServerInfo info = offering({"trash", "trash_operation_id", "security_pause"});
  info.trash = protocol::TrashLimits{.page_max = 50};
  info.limits = protocol::ServerLimits{.max_folder_depth = 12};
  const auto adjusted = adjust_engine(EngineConfig{}, info);
  // Stops the test here when the pointer is null, since the next line dereferences it.
  ASSERT_TRUE(adjusted.trash_limits);
  EXPECT_EQ(adjusted.trash_limits->page_max, 50u);
  EXPECT_TRUE(adjusted.engine.trash_operation_ids);
  EXPECT_TRUE(adjusted.engine.report_security_pause);
  EXPECT_EQ(adjusted.engine.max_depth, 12u);

  // A configured depth wins; a trash section without the feature is no trash.
  info.features = {};
  // The description still carries its trash section and the depth of 12. As 30 is above 12, the
  // result also shows that the configured depth is not cut to the server's, unlike the worker
  // count.
  const auto configured = adjust_engine(EngineConfig{.max_depth = 30}, info);
  EXPECT_EQ(configured.engine.max_depth, 30u);
  EXPECT_FALSE(configured.trash_limits);
  EXPECT_FALSE(configured.engine.trash_operation_ids);
  EXPECT_FALSE(configured.engine.report_security_pause);
}

TEST_F(EngineAdjustmentsTest, WithoutServerInformationOnlyTheTrashSwitchesGoOff) {
  // Both switches start as true, so finding them false proves that adjust_engine cleared them and
  // did not just leave a default.
  const EngineConfig config{.direct_upload_limit = 777,
                            .max_depth = 9,
                            .workers = 3,
                            .trash_operation_ids = true,
                            .report_security_pause = true};
  const auto adjusted = adjust_engine(config, std::nullopt);
  EXPECT_FALSE(adjusted.trash_limits);
  EXPECT_FALSE(adjusted.engine.trash_operation_ids);
  EXPECT_FALSE(adjusted.engine.report_security_pause);
  EXPECT_EQ(adjusted.engine.direct_upload_limit, 777u);
  EXPECT_EQ(adjusted.engine.max_depth, 9u);
  EXPECT_EQ(adjusted.engine.workers, 3u);
  // With no limit configured, none is invented either.
  EXPECT_FALSE(adjust_engine(EngineConfig{}, std::nullopt).engine.direct_upload_limit);
}

}  // namespace
}  // namespace corvessa::service
