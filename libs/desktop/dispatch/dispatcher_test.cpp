/*
 * Drives Dispatcher::dispatch with the real command rows but substitute bodies, and checks who
 * answers, how often and on which side of the event loop. Replies come from an AnswerLog, and an
 * answer shows up in that log only once the app's ui queue is run, so the tests call run_all
 * before they look. Synchronous commands and rejections need just that, while worker commands are
 * polled through answers_after_workers. The final test sends 3000 generated calls from a fixed
 * seed and checks that each ends with a single answer.
 */
#include "desktop/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "base/testing/patience.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/testing/answer_log.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop {
namespace {

namespace json = base::json;
using namespace std::chrono_literals;

// Serves as the sign that a body ran: a rejection carries plain text and does not compare equal to
// it.
const Answer kInternal =
    Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));

Answer answer_internal(CommandContext&, const Args&) { return kInternal; }

// The real rows, each with a body that only answers: the real bodies act on
// the desktop, and the dispatcher treats every body alike.
std::vector<CommandRow> answering_rows() {
  std::vector<CommandRow> rows(command_table().begin(), command_table().end());
  for (CommandRow& row : rows) row.body = answer_internal;
  return rows;
}

class DispatcherTest : public ::testing::Test {
 protected:
  Invoke invoke(std::string command, std::string_view args, testing::AnswerLog& log,
                std::string window = "main") {
    auto value = json::parse(args);
    EXPECT_TRUE(value) << args;
    return {std::move(command), value ? *value : json::Value(), std::move(window),
            log.reply(app_.ui)};
  }

  // Lets the workers answer; the answers still need the event loop.
  std::vector<Answer> answers_after_workers(const testing::AnswerLog& log) {
    // Polls because the worker finishes at an unknown moment and its answer still has to be
    // delivered by run_all on this thread. It returns after the first delivery, so it cannot show
    // a later second answer. At the deadline it returns an empty list, and the caller's comparison
    // fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
    while (log.answers().empty() && std::chrono::steady_clock::now() < deadline) {
      app_.ui->run_all();
      std::this_thread::sleep_for(1ms);
    }
    return log.answers();
  }

  testing::TestApp app_;
  // The dispatcher keeps a span into rows_ and its jobs keep row pointers, so rows_ must be
  // declared first: members are destroyed in reverse order, and the dispatcher joins its workers
  // while the rows still exist.
  const std::vector<CommandRow> rows_ = answering_rows();
  std::unique_ptr<Dispatcher> dispatcher_ = std::make_unique<Dispatcher>(app_.app, rows_);
};

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShell) {
  for (std::string name : {"Status", "status ", " status", "STATUS", "stat", "", "dispatch"}) {
    testing::AnswerLog log;
    Invoke call = invoke(name, R"({"a":1})", log);
    EXPECT_FALSE(dispatcher_->dispatch(call)) << name;
    EXPECT_FALSE(call.reply.answered()) << name;
    EXPECT_EQ(call.command, name);
    EXPECT_EQ(json::write_compact(call.args), R"({"a":1})");
    call.reply.answer(Answer::rejection("unknown command"));
  }
}

TEST_F(DispatcherTest, SyncCommandAnswersOnceOnTheEventLoop) {
  testing::AnswerLog log;
  Invoke call = invoke("status", "{}", log);
  ASSERT_TRUE(dispatcher_->dispatch(call));
  // dispatch moved the reply out and answered it, yet the log stays empty until run_all delivers.
  // The second run_all would bring out a duplicate.
  EXPECT_TRUE(call.reply.answered());
  EXPECT_TRUE(log.answers().empty());
  app_.ui->run_all();
  app_.ui->run_all();
  EXPECT_EQ(log.answers(), std::vector{kInternal});
  EXPECT_EQ(log.answers()[0].envelope(), R"({"err":{"kind":"internal"}})");
}

TEST_F(DispatcherTest, BadArgumentIsRejectedWithPlainText) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view text;
  };
  const Case cases[] = {
      {"finish_setup", R"({"autostart":null})",
       "command finish_setup is missing the required key localRoot"},
      {"set_proxy_manual", R"({"host":"h","port":8080.5})",
       "invalid argument port of command set_proxy_manual: invalid type: floating point "
       "`8080.5`, expected u16"},
      // Asynchronous commands are refused at once, before a worker sees them.
      {"trash_restore", R"({"ids":"a"})",
       "invalid argument ids of command trash_restore: invalid type: string \"a\", expected a "
       "sequence"},
  };
  for (const Case& c : cases) {
    testing::AnswerLog log;
    Invoke call = invoke(std::string(c.command), c.args, log);
    // A known name with bad arguments still returns true, since the dispatcher has answered it and
    // the shell must not reject it again.
    ASSERT_TRUE(dispatcher_->dispatch(call));
    app_.ui->run_all();
    EXPECT_EQ(log.answers(), std::vector{Answer::rejection(std::string(c.text))});
  }
}

TEST_F(DispatcherTest, NullOptionalsReachTheBody) {
  testing::AnswerLog log;
  Invoke call = invoke(
      "finish_setup",
      R"({"localRoot":"/home/anna/Corvessa","autostart":null,"confirmUnknownOwner":null})", log);
  ASSERT_TRUE(dispatcher_->dispatch(call));
  app_.ui->run_all();
  // Not a rejection: the body ran.
  EXPECT_EQ(log.answers(), std::vector{kInternal});
}

TEST_F(DispatcherTest, AsyncCommandsAnswerFromTheirLanes) {
  // One name for each asynchronous route: workers_, user_waits_, the unguarded job on workers_,
  // and a thread of its own. The last two commands declare no arguments, so their url also shows
  // that an undeclared key is not refused.
  for (std::string name : {"check_server", "browser_login", "check_updates", "install_update"}) {
    testing::AnswerLog log;
    Invoke call = invoke(name, R"({"url":"archivio.example"})", log, "pannello");
    ASSERT_TRUE(dispatcher_->dispatch(call)) << name;
    EXPECT_TRUE(call.reply.answered()) << name;
    EXPECT_EQ(answers_after_workers(log), std::vector{kInternal}) << name;
    // Leaves time for a second answer, which the poll above would have missed.
    std::this_thread::sleep_for(5ms);
    app_.ui->run_all();
    EXPECT_EQ(log.answers().size(), 1u) << name;
  }
}

// An installation body whose first call holds its thread, as a download
// would, until `release`; the later ones answer at once.
struct FirstInstallationHeld {
  // Static because a body is a bare function pointer and cannot carry state; the counter is atomic
  // since the bodies' threads and the test all touch it.
  static inline std::atomic<int> calls = 0;
  static inline std::promise<void> release;
  static inline std::shared_future<void> released = release.get_future().share();
  static Answer body(CommandContext&, const Args&) {
    // ++calls yields the new count, so the first caller sees 1 and waits, while the second sees 2
    // and returns at once.
    if (++calls == 1) released.wait();
    return Answer::success(nullptr);
  }
  static void reset() {
    calls = 0;
    // A promise can be fulfilled only once and gives out its future only once, so a repeated run
    // needs a fresh pair. No body may still be waiting when they are replaced.
    release = {};
    released = release.get_future().share();
  }
};

TEST_F(DispatcherTest, ASecondInstallationAnswersWhileTheFirstStillRuns) {
  FirstInstallationHeld::reset();
  std::vector<CommandRow> rows = answering_rows();
  for (CommandRow& row : rows) {
    if (row.name == "install_update") row.body = FirstInstallationHeld::body;
  }
  Dispatcher dispatcher(app_.app, rows);

  testing::AnswerLog first;
  Invoke one = invoke("install_update", "{}", first);
  ASSERT_TRUE(dispatcher.dispatch(one));
  // The first holds its thread before the second is sent: either one's
  // thread might otherwise run first.
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  while (FirstInstallationHeld::calls == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Stops here if the first body never started, since the second call could then be the one to
  // count 1 and wait.
  ASSERT_EQ(FirstInstallationHeld::calls, 1);
  testing::AnswerLog second;
  Invoke two = invoke("install_update", "{}", second);
  ASSERT_TRUE(dispatcher.dispatch(two));
  EXPECT_EQ(answers_after_workers(second), std::vector{Answer::success(nullptr)});
  EXPECT_TRUE(first.answers().empty());

  FirstInstallationHeld::release.set_value();
  EXPECT_EQ(answers_after_workers(first), std::vector{Answer::success(nullptr)});
}

// Random JSON, with now and then a text that is no valid UTF-8.
class RandomJson {
 public:
  // With a given standard library the same seed produces the same calls again, so a failing input
  // can be reproduced.
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, or n - 1 wraps to the largest size_t.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  std::string text() {
    static constexpr std::string_view kAlphabet = "aZ_ 0/.:é\xff\x80\"\\";
    std::string out;
    // Picks 0 to 7 bytes, not characters, so a multi-byte é can be split, and the lone \xff and
    // \x80 add further invalid sequences.
    for (std::size_t n = below(8); n > 0; --n) out += kAlphabet[below(kAlphabet.size())];
    return out;
  }

  json::Value any(int depth = 3) {
    // At depth 0 only cases 0 to 6 can be drawn, all of them scalars, which ends the recursion:
    // from depth 3, arrays and objects nest at most three deep.
    switch (below(depth > 0 ? 9 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        return static_cast<std::uint64_t>(random_());
      case 3:
        return -static_cast<std::int64_t>(below(1'000'000)) - 1;
      case 4:
        return static_cast<double>(below(100'000)) / 8;
      case 5:
        // Reaches 69,999, so some values pass the 65,535 limit of a u16 argument.
        return static_cast<std::uint64_t>(below(70'000));
      case 6:
        return text();
      case 7: {
        json::Array array;
        for (std::size_t n = below(4); n > 0; --n) array.push_back(any(depth - 1));
        return array;
      }
      default: {
        json::Object object;
        for (std::size_t n = below(4); n > 0; --n) object.emplace_back(text(), any(depth - 1));
        return object;
      }
    }
  }

  json::Value valid(ArgType type) {
    switch (type) {
      case ArgType::kString:
      case ArgType::kPath:
        return text();
      case ArgType::kBool:
        return chance(50);
      case ArgType::kU16:
        return static_cast<std::uint64_t>(below(65'536));
      case ArgType::kU64:
      case ArgType::kSize:
        return static_cast<std::uint64_t>(random_());
      case ArgType::kI64:
        // mt19937 gives 32 bits, at most 4,294,967,295, so subtracting 2^62 leaves a negative
        // value that needs the full 64-bit type.
        return static_cast<std::int64_t>(random_()) - (1LL << 62);
      case ArgType::kStringList: {
        json::Array list;
        for (std::size_t n = below(3); n > 0; --n) list.push_back(text());
        return list;
      }
      case ArgType::kBoolMap: {
        json::Object map;
        for (std::size_t n = below(3); n > 0; --n) map.emplace_back(text(), chance(50));
        return map;
      }
      case ArgType::kTwoFactorMethod:
        return chance(50) ? "totp" : "recovery_code";
      case ArgType::kWebLinkKind:
        return chance(50) ? "trash" : "document_requests";
      case ArgType::kCommand:
        return chance(50)
                   ? *json::parse(R"({"command":"pause"})")
                   : *json::parse(R"({"command":"set_share_selected","id":"s","selected":true})");
    }
    return nullptr;
  }

  std::string name() {
    const auto table = command_table();
    std::string name(table[below(table.size())].name);
    switch (below(6)) {
      case 0:
        return text();
      case 1:
        // Flipping bit 0x20 changes a letter's case, 's' (0x73) to 'S' (0x53), and turns '_'
        // (0x5f) into 0x7f.
        name[below(name.size())] ^= 0x20;
        return name;
      case 2:
        return name + " ";
      case 3:
        name.pop_back();
        return name;
      default:
        return name;
    }
  }

 private:
  std::mt19937 random_;
};

// Every invoke of a known name is answered exactly once, whatever its
// arguments; every other name is handed back untouched.
TEST_F(DispatcherTest, RandomInvokesAnswerExactlyOnce) {
  RandomJson random(20240611);
  struct Sent {
    std::unique_ptr<testing::AnswerLog> log;
    bool handled;
    // Every argument of the row present and of its type.
    bool well_formed;
  };
  std::vector<Sent> sent;
  for (int i = 0; i < 3000; ++i) {
    std::string name = random.name();
    const CommandRow* row = find_command(rows_, name);
    json::Value args = random.any();
    bool well_formed = false;
    if (row != nullptr && random.chance(70)) {
      json::Object object;
      well_formed = true;
      for (const ArgSpec& spec : row->args) {
        // An optional argument may be absent or null and the call stays well formed.
        if (spec.optional && random.chance(30)) {
          if (random.chance(50)) object.emplace_back(spec.key, nullptr);
          continue;
        }
        if (random.chance(90)) {
          object.emplace_back(spec.key, random.valid(spec.type));
        } else if (random.chance(50)) {
          object.emplace_back(spec.key, random.any());
          well_formed = false;
        } else {
          well_formed = false;
        }
      }
      object.emplace_back(random.text(), random.any());
      args = std::move(object);
    }

    auto log = std::make_unique<testing::AnswerLog>();
    Invoke call{name, args, random.chance(50) ? "main" : "pannello", log->reply(app_.ui)};
    const bool handled = dispatcher_->dispatch(call);
    EXPECT_EQ(handled, row != nullptr) << name;
    if (!handled) {
      EXPECT_FALSE(call.reply.answered()) << name;
      EXPECT_EQ(call.args, args);
      call.reply.answer(Answer::rejection("unknown command"));
    }
    sent.push_back({std::move(log), handled, well_formed});
    if (i % 100 == 0) app_.ui->run_all();
  }
  // Joins the pool workers before the last run_all; the other way round, an answer they queued
  // late would stay undelivered when the logs are checked.
  dispatcher_.reset();
  app_.ui->run_all();

  for (const Sent& s : sent) {
    const std::vector<Answer> answers = s.log->answers();
    ASSERT_EQ(answers.size(), 1u);
    if (!s.handled) continue;
    EXPECT_FALSE(answers[0].ok);
    if (s.well_formed) {
      EXPECT_EQ(answers[0], kInternal) << answers[0].envelope();
    } else {
      // A call not marked well formed may still decode, for instance when the random value happens
      // to fit or the dropped key was optional. So either the body ran, or the answer is a
      // rejection, whose value is plain text.
      EXPECT_TRUE(answers[0] == kInternal || answers[0].value.as_string() != nullptr)
          << answers[0].envelope();
    }
  }
}

}  // namespace
}  // namespace corvessa::desktop
