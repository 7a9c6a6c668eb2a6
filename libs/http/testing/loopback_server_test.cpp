#include "http/testing/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvessa::http::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// An answer written in more than one piece must not wait for the client's
// delayed acknowledgement (about 40 ms each): every small-file figure taken
// against this server would measure that wait.
TEST(LoopbackServer, AnswersKeptAliveRequestsWithoutWaitingForAcknowledgements) {
  LoopbackServer server;
  server.reply("GET", "/piccolo", 200, std::string(600, 'x'));
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  constexpr int kRequests = 30;
  int slow = 0;
  for (int i = 0; i < kRequests; ++i) {
    const auto start = SteadyClock::now();
    const auto answer = client.Get("/piccolo");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    slow += SteadyClock::now() - start >= std::chrono::milliseconds(35);
  }
  // A loaded machine may stall a few; a held answer stalls nearly all.
  EXPECT_LT(slow, kRequests / 2);
}

}  // namespace
}  // namespace corvessa::http::testing
