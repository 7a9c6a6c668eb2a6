/*
 * Checks how the cached ransomware list is loaded, refreshed and saved, using a scripted server
 * and a fake clock. A test loads a source from a temporary directory, queues the server's answers
 * in the order they will be asked for, calls refresh, then looks at the result, the recorded
 * calls, the cache file and the log. Expected times are sums from the clock's start at 1'000'000
 * seconds, so a changed advance shifts the figures after it.
 */
#include "service/account/ransomware_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/log/logfile.h"

namespace corvessa::service::account {
namespace {

using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::RansomwareList;
using protocol::RansomwareListUpdate;
using protocol::testing::FakeClock;
using protocol::testing::ScriptedSyncApi;
namespace call = protocol::testing::call;

// The ransom note is the same in every list built here, so two such lists differ only by version
// and extensions.
RansomwareList list(std::optional<std::string> version, std::vector<std::string> extensions) {
  return RansomwareList{.version = std::move(version),
                        .extensions = std::move(extensions),
                        .ransom_notes = {"LEGGIMI.txt"}};
}

std::optional<RansomwareListUpdate> received(RansomwareList list, std::optional<std::string> etag) {
  return RansomwareListUpdate{.list = std::move(list), .etag = std::move(etag)};
}

// The state directory and the log folder share one temporary directory, so the cache file lies
// beside "logs".
class RansomwareSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logfile::init(dir_.at("logs"))); }

  // Refreshes at the fake clock's time, in whole seconds.
  bool refresh(RansomwareSource& source) {
    return source.refresh(api_, true, static_cast<std::int64_t>(clock_.wall_unix_s()));
  }
  // refresh returns false both when no check was due and when the answer brought nothing new; this
  // count tells the two apart.
  std::size_t asked() const { return api_.calls_of<call::RansomwareListIfChanged>().size(); }
  std::string file() const { return dir_.read("ransomware-list.json"); }
  std::string log() const { return dir_.read("logs/corvessa.log"); }

  platform::testing::TempDir dir_;
  ScriptedSyncApi api_;
  FakeClock clock_{1'000'000};
};

TEST_F(RansomwareSourceTest, AsksAgainSixHoursAfterAnAnswer) {
  auto source = RansomwareSource::load(dir_.path());
  EXPECT_FALSE(source.cache());
  api_.answers().ransomware_list_if_changed.push(received(list("3", {".crypt"}), "\"v3\""));
  // An empty optional is the not-modified answer. Of the two queued, the second is left over at
  // the end, because the switched-off refresh asks nothing.
  api_.answers().ransomware_list_if_changed.push(std::optional<RansomwareListUpdate>());
  api_.answers().ransomware_list_if_changed.push(std::optional<RansomwareListUpdate>());

  EXPECT_TRUE(refresh(source));
  EXPECT_EQ(file(), R"({"etag":"\"v3\"","list":{"version":"3","extensions":[".crypt"],)"
                    R"("ransom_notes":["LEGGIMI.txt"]},"checked_at":1000000})");
  EXPECT_NE(log().find("INFO lista del ransomware: versione 3, 1 estensioni, 1 note di riscatto"),
            std::string::npos);

  // 21'599 seconds after the answer is one second short of six hours (21'600), so nothing is
  // asked; one second more makes the check due.
  clock_.advance_ms(21'599'000);
  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(asked(), 1u);
  clock_.advance_ms(1'000);
  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(asked(), 2u);
  // The tag goes back as it was received, its quotation marks included.
  EXPECT_EQ(api_.calls_of<call::RansomwareListIfChanged>()[1].etag, "\"v3\"");
  // A not-modified answer only moves the time of the last answer.
  EXPECT_EQ(source.cache()->checked_at, 1'021'600);
  EXPECT_NE(file().find("\"checked_at\":1021600"), std::string::npos);
  EXPECT_EQ(source.next_check(), 1'043'200);

  // Switched off, nothing is asked however late it is.
  clock_.advance_ms(100'000'000);
  EXPECT_FALSE(source.refresh(api_, false, static_cast<std::int64_t>(clock_.wall_unix_s())));
  EXPECT_EQ(asked(), 2u);
}

TEST_F(RansomwareSourceTest, NetworkErrorsRetryAfterFifteenMinutesOthersAfterSixHours) {
  auto source = RansomwareSource::load(dir_.path());
  api_.answers().ransomware_list_if_changed.push(ClientError::network("giù"));
  api_.answers().ransomware_list_if_changed.push(
      ClientError::api(ApiError{.code = ErrorCode::kRateLimited, .message = "piano"}));
  api_.answers().ransomware_list_if_changed.push(received(list(std::nullopt, {}), std::nullopt));

  EXPECT_FALSE(refresh(source));
  // 1'000'000 plus the 900 seconds that follow a network failure.
  EXPECT_EQ(source.next_check(), 1'000'900);
  // A network failure leaves no warning in the log, unlike the server's own error below.
  EXPECT_EQ(log().find("AVVISO"), std::string::npos);
  clock_.advance_ms(899'000);
  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(asked(), 1u);
  clock_.advance_ms(1'000);
  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(asked(), 2u);
  // An error answered by the server, here a rate limit, waits the full six hours, counted from
  // this attempt.
  EXPECT_EQ(source.next_check(), 1'000'900 + 21'600);
  EXPECT_NE(log().find("AVVISO lista del ransomware non letta: errore del server"),
            std::string::npos);
  EXPECT_EQ(file(), "");

  clock_.advance_ms(21'600'000);
  // A list without a version, as the first one, is news.
  EXPECT_TRUE(refresh(source));
  EXPECT_NE(log().find("versione -, 0 estensioni"), std::string::npos);
  EXPECT_EQ(source.cache()->etag, std::nullopt);
}

TEST_F(RansomwareSourceTest, TheSameListUnderANewTagIsNoNews) {
  dir_.write("ransomware-list.json", R"({"etag":"a","list":{"version":"3","extensions":[".crypt"],)"
                                     R"("ransom_notes":["LEGGIMI.txt"]},"checked_at":5})");
  auto source = RansomwareSource::load(dir_.path());
  ASSERT_TRUE(source.cache());
  // The first answer changes only the tag, the second adds an extension, so only the second is
  // news.
  api_.answers().ransomware_list_if_changed.push(received(list("3", {".crypt"}), "b"));
  api_.answers().ransomware_list_if_changed.push(received(list("3", {".crypt", ".lock"}), "c"));

  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(api_.calls_of<call::RansomwareListIfChanged>()[0].etag, "a");
  // Tag and time are stored although refresh returned false; the next question would otherwise
  // still carry "a".
  EXPECT_EQ(source.cache()->etag, "b");
  EXPECT_EQ(source.cache()->checked_at, 1'000'000);
  EXPECT_NE(file().find("\"etag\":\"b\""), std::string::npos);
  EXPECT_EQ(log().find("INFO"), std::string::npos);

  clock_.advance_ms(21'600'000);
  EXPECT_TRUE(refresh(source));
  EXPECT_EQ(source.cache()->list.extensions, (std::vector<std::string>{".crypt", ".lock"}));
}

// Without a cache there is no entry whose time could be moved, so no file appears, yet the next
// check still lies six hours ahead.
TEST_F(RansomwareSourceTest, NotModifiedWithoutACacheWritesNothing) {
  auto source = RansomwareSource::load(dir_.path());
  api_.answers().ransomware_list_if_changed.push(std::optional<RansomwareListUpdate>());
  EXPECT_FALSE(refresh(source));
  EXPECT_EQ(api_.calls_of<call::RansomwareListIfChanged>()[0].etag, std::nullopt);
  EXPECT_FALSE(dir_.exists("ransomware-list.json"));
  EXPECT_EQ(source.next_check(), 1'021'600);
}

// Missing fields take their defaults, unknown keys are passed over, a negative time is kept, and
// an array is read by position in the order of kFields. A repeated key, a value of the wrong type,
// a null list or text cut short makes the whole file count as none: no field is rescued.
TEST_F(RansomwareSourceTest, CacheFileReading) {
  struct Case {
    std::string text;
    std::optional<RansomwareCache> cache;
  };
  const std::vector<Case> cases = {
      {R"({"etag":"x"})", RansomwareCache{.etag = "x"}},
      {R"({"etag":null,"list":{"extensions":[".a"]},"checked_at":-3,"altro":1})",
       RansomwareCache{.list = {.extensions = {".a"}}, .checked_at = -3}},
      {R"(["x",{},7])", RansomwareCache{.etag = "x", .checked_at = 7}},
      {R"({"etag":"x","etag":"y"})", std::nullopt},
      {R"({"checked_at":"7"})", std::nullopt},
      {R"({"list":null})", std::nullopt},
      {"[1,2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    dir_.write("ransomware-list.json", c.text);
    EXPECT_EQ(RansomwareSource::load(dir_.path()).cache(), c.cache) << c.text;
  }
}

// The list in such a cache is the default one, so version "1" with ".enc" differs from it and is
// news, while the stored tag is still sent.
TEST_F(RansomwareSourceTest, AnEtagOnlyCacheTakesTheFirstRealList) {
  dir_.write("ransomware-list.json", R"({"etag":"x"})");
  auto source = RansomwareSource::load(dir_.path());
  api_.answers().ransomware_list_if_changed.push(received(list("1", {".enc"}), "y"));
  EXPECT_TRUE(refresh(source));
  EXPECT_EQ(api_.calls_of<call::RansomwareListIfChanged>()[0].etag, "x");
}

}  // namespace
}  // namespace corvessa::service::account
