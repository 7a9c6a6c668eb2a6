/*
 * Checks the line format with fixed times, and the file handling with real files in temporary
 * folders: appending, rotation, a failed init, concurrent writers and the HTTP hook. The active
 * path is shared by the whole process, so the fixture's SetUp calls init on a fresh folder before
 * each of its tests. Times written by the real clock cannot be predicted, so lines are cut at
 * character 24, where the time ends, and the rest is compared exactly.
 */
#include "service/log/logfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/routing.h"
#include "protocol/testing/fake_clock.h"
#include "http/testing/scripted_system_proxy.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::service::logfile {
namespace {

using platform::testing::TempDir;

// The line break that ends the text adds no empty element: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Replaces whatever the file held. The stream is a temporary, so it is closed and its bytes are
// written out before the next statement looks at the size.
void fill(const std::string& path, std::uintmax_t size, char byte = 'x') {
  std::ofstream(path, std::ios::binary) << std::string(size, byte);
}

std::uintmax_t size_of(const std::string& path) { return std::filesystem::file_size(path); }

// Without printing a whole log file on failure.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The log is process-wide: each test points it at a fresh folder.
class LogFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test writes into the
  // folder of an earlier one.
  void SetUp() override { ASSERT_TRUE(init(dir_.at("logs"))); }

  std::string log_path() const { return dir_.at("logs/corvessa.log"); }
  std::string read_log(std::string_view name = "corvessa.log") const {
    return dir_.read("logs/" + std::string(name));
  }

  TempDir dir_;
};

// Runs before any `init` only when the test runs in a process of its own, as
// ctest runs every test.
TEST(LogFileBeforeInitTest, DropsLinesAndHasNoFile) {
  if (current()) GTEST_SKIP() << "an earlier test of this process set the log up";
  info("perso");
  EXPECT_EQ(current(), std::nullopt);
}

TEST(LogFileFormatTest, TimeText) {
  struct Case {
    std::int64_t unix_ms;
    std::string_view time;
  };
  // Covers the padding: 31 ms becomes .031 and the year 999 becomes 0999. From the year 10000 on
  // the time takes 25 characters instead of 24. Negative values are given straight to format_line,
  // since line_time_ms does not produce them.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'772'694'249'031, "2026-03-05T07:04:09.031Z"},
      // A leap day's last millisecond.
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
      {-30'610'224'001'000, "0999-12-31T23:59:59.000Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_line(c.unix_ms, kInfo, "m"), std::string(c.time) + " INFO m\n") << c.time;
  }
}

// One second and 999,999,999 ns give 1000 + 999 = 1999, where rounding would give 2000. A negative
// tv_sec yields 0 before the nanoseconds are considered, so even a reading 1 ms before 1970 counts
// as 0.
TEST(LogFileFormatTest, ClockReadingToMilliseconds) {
  // Truncated, not rounded.
  EXPECT_EQ(line_time_ms({.tv_sec = 1, .tv_nsec = 999'999'999}), 1'999);
  EXPECT_EQ(line_time_ms({.tv_sec = 0, .tv_nsec = 0}), 0);
  // Before 1970.
  EXPECT_EQ(line_time_ms({.tv_sec = -1, .tv_nsec = 999'000'000}), 0);
  EXPECT_EQ(line_time_ms({.tv_sec = -86'400 * 365, .tv_nsec = 0}), 0);
}

TEST(LogFileFormatTest, MessageText) {
  // Each line-break character is replaced by its own blank, so "\r\n" leaves two and the length
  // stays the same.
  EXPECT_EQ(format_line(0, kWarn, "a\r\nb"), "1970-01-01T00:00:00.000Z AVVISO a  b\n");
  EXPECT_EQ(format_line(0, kError, ""), "1970-01-01T00:00:00.000Z ERRORE \n");
  // Nothing else is escaped or cut.
  const std::string tab_and_long = "\t\"é\"" + std::string(5000, 'z');
  EXPECT_EQ(format_line(0, kInfo, tab_and_long),
            "1970-01-01T00:00:00.000Z INFO " + tab_and_long + "\n");
}

TEST_F(LogFileTest, AppendsOneLinePerMessage) {
  EXPECT_EQ(current(), std::filesystem::path(log_path()));
  // init sets the mode explicitly, so the result does not depend on the process's umask.
  EXPECT_EQ(dir_.mode("logs"), 0700);
  info("primo");
  // The text after the break looks like a log line of its own; it must stay inside the second
  // line, so three calls give exactly three lines.
  warn("secondo\nfalso 2026-01-01T00:00:00.000Z ERRORE riga");
  write(kError, "terzo");
  const std::vector<std::string> lines = lines_of(read_log());
  ASSERT_EQ(lines.size(), 3u);
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(lines[0].substr(0, 24), time)) << lines[0];
  EXPECT_EQ(lines[0].substr(24), " INFO primo");
  EXPECT_EQ(lines[1].substr(24), " AVVISO secondo falso 2026-01-01T00:00:00.000Z ERRORE riga");
  EXPECT_EQ(lines[2].substr(24), " ERRORE terzo");
  // The time has a fixed width with the largest unit first, so comparing the text compares the
  // times.
  EXPECT_LE(lines[0].substr(0, 24), lines[2].substr(0, 24));
}

TEST_F(LogFileTest, RotatesAtTheThreshold) {
  struct Case {
    std::uintmax_t size;
    bool rotates;
  };
  // The size is tested before the line is written. A file one byte short of the threshold
  // therefore still takes the whole line and ends up above it, and the rotation waits for the next
  // write.
  for (const Case c : {Case{kRotateAt - 1, false}, Case{kRotateAt, true}}) {
    SCOPED_TRACE(c.size);
    fill(log_path(), c.size);
    // Each older file holds its own number, so its content shows where it was moved.
    for (int n = 1; n <= 4; ++n)
      dir_.write("logs/corvessa.log." + std::to_string(n), "g" + std::to_string(n));
    info("dopo");
    const std::string line_end = " INFO dopo\n";
    if (c.rotates) {
      // The renames run from the oldest down: g3 replaces g4 in .4, g2 goes to .3, g1 to .2 and
      // the full file to .1. In the opposite order each rename would overwrite a file not yet
      // moved.
      EXPECT_EQ(size_of(log_path() + ".1"), c.size);
      EXPECT_EQ(read_log("corvessa.log.2"), "g1");
      EXPECT_EQ(read_log("corvessa.log.3"), "g2");
      EXPECT_EQ(read_log("corvessa.log.4"), "g3");
      const std::string active = read_log();
      // The new file holds just this line: 24 + 11 = 35 bytes.
      EXPECT_EQ(active.size(), 24 + line_end.size());
      EXPECT_TRUE(active.ends_with(line_end));
    } else {
      EXPECT_EQ(size_of(log_path()), c.size + 24 + line_end.size());
      for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(read_log("corvessa.log." + std::to_string(n)), "g" + std::to_string(n));
      }
    }
  }
}

TEST_F(LogFileTest, RotationMovesOnlyTheGenerationsThatExist) {
  struct Case {
    std::vector<int> before;
    std::vector<int> after;
  };
  // For {1, 3}: .3 moves to .4, the rename of the missing .2 fails and is ignored, .1 moves to .2
  // and the active file becomes .1, which gives {1, 2, 4}.
  const Case cases[] = {
      {{}, {1}},
      {{2}, {1, 3}},
      {{1, 3}, {1, 2, 4}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // This init takes the log away from the fixture's folder, so each case starts without
    // leftovers.
    TempDir dir;
    ASSERT_TRUE(init(dir.path()));
    for (int n : c.before) dir.write("corvessa.log." + std::to_string(n), "");
    fill(dir.at("corvessa.log"), kRotateAt);
    info("x");
    std::vector<int> after;
    // Looks one past kGenerations to catch a fifth file being kept.
    for (int n = 1; n <= 5; ++n) {
      if (dir.exists("corvessa.log." + std::to_string(n))) after.push_back(n);
    }
    EXPECT_EQ(after, c.after) << ::testing::PrintToString(c.before);
    EXPECT_EQ(size_of(dir.at("corvessa.log.1")), kRotateAt);
  }
}

TEST_F(LogFileTest, DropsLinesOnceTheFolderIsGone) {
  info("prima");
  std::filesystem::remove_all(dir_.at("logs"));
  // Opening the log can create the file but not its folder, so the line is dropped; the path stays
  // set all the same.
  info("dopo");
  EXPECT_FALSE(dir_.exists("logs"));
  EXPECT_EQ(current(), std::filesystem::path(log_path()));
}

TEST_F(LogFileTest, FailedInitKeepsTheActiveFile) {
  dir_.write("file", "");
  // The parent is a regular file, so creating the folder fails and init returns before it touches
  // the active path.
  const auto result = init(dir_.at("file/logs"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::not_a_directory);
  EXPECT_EQ(current(), std::filesystem::path(log_path()));
  info("ancora qui");
  EXPECT_TRUE(contains(read_log(), "ancora qui"));
}

TEST_F(LogFileTest, LinesOfManyThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) info(std::to_string(t) + " " + payload);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = lines_of(read_log());
  // The 2000 lines of 333 bytes make 666,000 bytes, well below kRotateAt, so no rotation moves
  // part of them to another file. Raising the counts or the payload has to respect that.
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  std::string previous_time;
  for (const std::string& line : lines) {
    // The time, then " INFO " with 6 characters, then the thread's digit and a blank; more than
    // ten threads would break the 2.
    ASSERT_EQ(line.size(), 24 + 6 + 2 + payload.size()) << line;
    ASSERT_TRUE(line.ends_with(payload));
    // Taken inside the lock, so never backwards.
    EXPECT_LE(previous_time, line.substr(0, 24));
    previous_time = line.substr(0, 24);
  }
}

// Proxy decisions reach the log through the hook, and a proxy's password in
// the settings never does, not even across a rotation.
TEST_F(LogFileTest, HttpHookLogsProxyDecisionsWithoutSecrets) {
  const std::string secret = "S3greto-Proxy-77";
  auto system = std::make_shared<http::testing::ScriptedSystemProxy>(http::SystemAnswer(
      std::vector<http::ProxyEntry>{http::ProxyServer{.host = "10.0.0.7", .port = 3128}}));
  const http::AgentFactory factory = [](const std::optional<std::string>& proxy) {
    return http::make_agent(
        {.options = http::ClientOptions::make("1", "Linux", "it"), .proxy_uri = proxy});
  };
  auto clock = std::make_shared<protocol::testing::FakeClock>();
  const auto routing = [&](std::string target, http::ProxyMode mode) {
    return http::Routing(std::move(target),
                         http::ProxyResolver(mode, std::chrono::seconds(10), system,
                                             [](const std::string&) { return std::nullopt; }),
                         factory, clock);
  };
  // No request is sent: making the Routing is enough to log the decision, through the hook that
  // init installed in SetUp.
  routing("https://hook-auto.test/api/sync/v1", http::ProxyMode::automatic());
  // Padded up to the threshold, so that the next line rotates.
  std::filesystem::resize_file(log_path(), kRotateAt);
  routing("https://hook-manual.test/api/sync/v1",
          http::ProxyMode::manual("http://anna:" + secret + "@10.0.0.8:8080"));

  // The first decision moved to .1 together with the padded file, and the second opened the new
  // one, so both files have to be searched.
  const std::string rotated = read_log("corvessa.log.1");
  const std::string active = read_log();
  EXPECT_TRUE(contains(rotated, " INFO proxy per hook-auto.test: "));
  EXPECT_TRUE(contains(active, " INFO proxy per hook-manual.test: ")) << active;
  for (const std::string& text : {rotated, active}) {
    EXPECT_FALSE(contains(text, secret));
    EXPECT_FALSE(contains(text, "anna"));
  }
  // Removes the hook again; the next init puts it back.
  http::set_logger(nullptr);
}

}  // namespace
}  // namespace corvessa::service::logfile
