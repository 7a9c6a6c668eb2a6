/*
 * Drives BrowserLogin over real loopback sockets. The wait runs on a background thread while a
 * small raw-socket client plays the browser, with the port and state taken from the attempt's own
 * page address. The first tests cover the address, the requests and pages, the time limits and
 * cancelling. A fixture then brings an attempt as far as its code, so that complete() can be
 * tested against a local archive server. The last test stores into a real keyring and is skipped
 * outside its session.
 */
#include "service/signin/browser_login.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "http/testing/scripted_token_store.h"
#include "platform/unique_fd.h"
#include "service/signin/keychain_token_store.h"
#include "service/signin/pkce.h"
#include "service/signin/system_keychain.h"
#include "service/testing/signin_server.h"

namespace corvessa::service::signin {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedTokenStore;
using testing::SignInServer;
using WaitResult = std::expected<std::string, BrowserWaitError>;

// The messages differ from one another in both languages, so finding one in a response tells which
// page was sent and in which language.
const PageTexts kTexts{
    .it = {"Corvessa", "Accesso fatto", "Accesso annullato", "Codice scaduto",
           "Richiesta non valida", "Accesso non riuscito"},
    .en = {"Corvessa", "Signed in", "Sign-in cancelled", "Code expired", "Invalid request",
           "Sign-in failed"},
};

const protocol::DeviceInfo kDevice{.device_id = "d1",
                                   .name = "portatile",
                                   .os = protocol::OsKind::kLinux,
                                   .os_version = "6.1",
                                   .client_version = "1.7.3"};

// Undoes %XX only and leaves a plus sign as it is, so a device name with blanks compares equal
// only if they were sent as %20.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow: in "%2F" the last index is 2, which is below the size of 3.
    // A cut-off escape at the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query of the sign-in page's address, in its order.
std::vector<std::pair<std::string, std::string>> query_of(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> params;
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    const std::size_t equals = pair.find('=');
    params.emplace_back(std::string(pair.substr(0, equals)),
                        percent_decoded(pair.substr(equals + 1)));
    // Drops the pair and its separator. For "a=1&b=2" the first pass removes 4 characters; the
    // last pair has no "&" behind it, and the minimum keeps the removal from running past the end.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  return params;
}

// Gives the first match, or an empty string when the name is missing.
std::string param(std::string_view url, std::string_view name) {
  for (auto& [key, value] : query_of(url)) {
    if (key == name) return value;
  }
  return {};
}

int port_of(const BrowserLogin& attempt) {
  const std::string redirect = param(attempt.auth_url(), "redirect_uri");
  return std::stoi(redirect.substr(redirect.rfind(':') + 1));
}

// A browser's connection to the listener, spoken with raw bytes.
class Browser {
 public:
  explicit Browser(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Longer than the listener's 5 seconds for a head, so a silent connection is seen to be closed
    // by the listener and not by this time-out, while a stuck test still ends.
    const timeval wait{.tv_sec = 8, .tv_usec = 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }

  bool connected() const { return connected_; }
  // The listener may already have closed, as it does on a head that is too long. MSG_NOSIGNAL
  // keeps such a write from ending the test process.
  void send_text(std::string_view text) {
    (void)::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
  }
  // Everything until the listener closes; empty when it closed unanswered.
  std::string response() {
    std::string out;
    char piece[4096];
    for (;;) {
      const ssize_t n = recv(fd_.get(), piece, sizeof piece, 0);
      // End of stream, a reset and the receive time-out all end the reading, and what came before
      // is returned.
      if (n <= 0) return out;
      out.append(piece, static_cast<std::size_t>(n));
    }
  }

 private:
  platform::UniqueFd fd_;
  bool connected_ = false;
};

// 0 stands for a connection closed without an answer. Otherwise the three digits follow the 9
// characters of "HTTP/1.1 ".
int status_of(const std::string& response) {
  if (!response.starts_with("HTTP/1.1 ")) return 0;
  return std::stoi(response.substr(9, 3));
}

bool shows(const std::string& response, std::string_view message) {
  return response.find(fmt::format("<p>{}</p>", message)) != std::string::npos;
}

std::unique_ptr<BrowserLogin> start_attempt(std::string_view url = "https://archivio.example") {
  auto attempt = BrowserLogin::start(url, "pc di Anna");
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure gives null and the
  // callers check for it.
  EXPECT_TRUE(attempt);
  return attempt ? std::move(*attempt) : nullptr;
}

// The thread uses `attempt` by reference, so the attempt must outlive the wait. The future of
// std::async blocks in its destructor until the thread is done; declared after the attempt, it is
// destroyed first. The window limits how long a failed test can hang there.
std::future<WaitResult> wait_in_background(BrowserLogin& attempt,
                                           std::chrono::milliseconds window = 20s) {
  return std::async(std::launch::async,
                    [&attempt, window] { return attempt.wait_for(window, kTexts); });
}

TEST(BrowserLoginTest, TheSignInPageCarriesChallengeStateAndReturnAddress) {
  // Blanks around the address, the slash after the base path, the query and the fragment must all
  // be gone from the page address.
  auto attempt = start_attempt(" https://archivio.example/base/?x=1#frammento ");
  ASSERT_TRUE(attempt);
  const std::string& url = attempt->auth_url();
  EXPECT_TRUE(url.starts_with("https://archivio.example/base/app-desktop/accesso?code_challenge="))
      << url;
  const auto params = query_of(url);
  ASSERT_EQ(params.size(), 5u);
  const std::vector<std::string> names = {"code_challenge", "code_challenge_method", "state",
                                          "redirect_uri", "device_name"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(params[i].first, names[i]);
  // A SHA-256 digest of 32 bytes makes 43 characters in base64url without padding.
  EXPECT_EQ(params[0].second.size(), 43u);
  EXPECT_EQ(params[1].second, "S256");
  EXPECT_EQ(params[2].second.size(), 43u);
  // The state travels beside the challenge and must be a value of its own, and the second attempt
  // below must draw a new one.
  EXPECT_NE(params[0].second, params[2].second);
  EXPECT_EQ(params[3].second, fmt::format("http://127.0.0.1:{}/callback", port_of(*attempt)));
  EXPECT_EQ(params[4].second, "pc di Anna");

  auto other = start_attempt();
  EXPECT_NE(param(other->auth_url(), "state"), params[2].second);
}

TEST(BrowserLoginTest, AddressesThatAreNoArchiveAreRefused) {
  // The two refusals are told apart: a well-formed address without TLS is insecure, and text that
  // is no address is invalid.
  EXPECT_EQ(BrowserLogin::start("http://archivio.example", "pc").error().kind(),
            ServiceError::Kind::kInsecureUrl);
  EXPECT_EQ(BrowserLogin::start("non un indirizzo", "pc").error().kind(),
            ServiceError::Kind::kInvalidUrl);
}

// Each request is sent on a fresh attempt. A request that does not end the
// wait is followed by a good one, which must still succeed.
TEST(BrowserLoginTest, TheListenerAnswersEachRequestAsItDeserves) {
  // What the request does to the wait: leaves it running, ends it with a code, or ends it with the
  // browser's error.
  enum class Ends { kNo, kCode, kDenied };
  struct Case {
    std::string name;
    // {state}, {port} and {host} are filled in.
    std::string request;
    // 0 when the connection is to be closed without a page; the message is then not looked at.
    int status;
    std::string message;
    Ends ends;
    std::string value = {};
  };
  const std::string host = "Host: 127.0.0.1:{port}\r\n";
  const std::string good = "GET /callback?state={state}&code=abc HTTP/1.1\r\n" + host + "\r\n";
  // The good request passes with its parameters in either order, and each refused one departs from
  // it in one respect. Requests that can be read as HTTP get a page, 404 for a wrong method or
  // path and 400 for a bad state, code, target or host. Unreadable ones and the overlong head are
  // closed without a word. The markup and the exclamation mark in the "other error" row do not
  // reach the caller.
  const std::vector<Case> cases = {
      {"good", good, 200, "Signed in", Ends::kCode, "abc"},
      {"italian",
       "GET /callback?code=abc&state={state} HTTP/1.1\r\n" + host +
           "Accept-Language: it-IT,it;q=0.9,en;q=0.8\r\n\r\n",
       200, "Accesso fatto", Ends::kCode, "abc"},
      {"wrong state", "GET /callback?state=x{state}&code=abc HTTP/1.1\r\n" + host + "\r\n", 400,
       "Invalid request", Ends::kNo},
      {"no state", "GET /callback?code=abc HTTP/1.1\r\n" + host + "\r\n", 400, "Invalid request",
       Ends::kNo},
      {"other method", "POST /callback?state={state}&code=abc HTTP/1.1\r\n" + host + "\r\n", 404,
       "Invalid request", Ends::kNo},
      {"other path", "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n", 404, "Invalid request",
       Ends::kNo},
      {"empty code", "GET /callback?state={state}&code= HTTP/1.1\r\n" + host + "\r\n", 400,
       "Invalid request", Ends::kNo},
      {"no code", "GET /callback?state={state} HTTP/1.1\r\n" + host + "\r\n", 400,
       "Invalid request", Ends::kNo},
      {"denied", "GET /callback?state={state}&error=access_denied HTTP/1.1\r\n" + host + "\r\n",
       200, "Sign-in cancelled", Ends::kDenied, "access_denied"},
      {"other error",
       "GET /callback?state={state}&error=server%3Cerror%3E! HTTP/1.1\r\n" + host + "\r\n", 200,
       "Sign-in failed", Ends::kDenied, "servererror"},
      {"target without slash",
       "GET @evil.example/callback?state={state}&code=abc HTTP/1.1\r\n" + host + "\r\n", 400,
       "Invalid request", Ends::kNo},
      {"no host", "GET /callback?state={state}&code=abc HTTP/1.1\r\n\r\n", 400, "Invalid request",
       Ends::kNo},
      {"other host",
       "GET /callback?state={state}&code=abc HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n", 400,
       "Invalid request", Ends::kNo},
      {"no blank in request line", "GARBAGE\r\n\r\n", 0, "", Ends::kNo},
      {"not utf-8", "GET /callback?state={state}&code=\xff HTTP/1.1\r\n" + host + "\r\n", 0, "",
       Ends::kNo},
      {"head too long",
       "GET /callback?state={state}&code=abc HTTP/1.1\r\nX-Pad: " + std::string(17000, 'a'), 0, "",
       Ends::kNo},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto attempt = start_attempt();
    ASSERT_TRUE(attempt);
    const int port = port_of(*attempt);
    const std::string state = param(attempt->auth_url(), "state");
    // State and port differ for each attempt, so the templates can be filled in only once it has
    // started.
    const auto fill = [&](const std::string& text) {
      return fmt::format(fmt::runtime(text), fmt::arg("state", state), fmt::arg("port", port));
    };
    std::future<WaitResult> waiting = wait_in_background(*attempt);

    Browser browser(port);
    ASSERT_TRUE(browser.connected());
    browser.send_text(fill(c.request));
    std::string response;
    if (c.ends == Ends::kNo) {
      // Returns when the listener closes the connection, so the request has been dealt with before
      // the wait is checked.
      response = browser.response();
      // Two poll intervals: had the request ended the wait, the thread would have finished by
      // then.
      EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
      Browser next(port);
      // The same attempt must still accept the good request, which shows that a stray or forged
      // one cannot use it up.
      next.send_text(fill(good));
      ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
      EXPECT_EQ(waiting.get(), "abc");
    } else {
      ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
      const WaitResult result = waiting.get();
      if (c.ends == Ends::kCode) {
        EXPECT_EQ(result, c.value);
        // The first call answers with 200 and takes the pending page, so the second must do
        // nothing. The status checked below would be 400 if the later kind had won.
        attempt->finish_page(PageKind::kDone);
        attempt->finish_page(PageKind::kFailed);
      } else {
        EXPECT_EQ(result, std::unexpected(BrowserWaitError{.kind = BrowserWaitError::Kind::kDenied,
                                                           .error = c.value}));
      }
      // Read only now, because a browser that brought a code gets its page from finish_page() and
      // would wait in vain before it.
      response = browser.response();
    }
    EXPECT_EQ(status_of(response), c.status) << response.substr(0, 200);
    if (c.status != 0) {
      EXPECT_TRUE(shows(response, c.message)) << response;
    }
  }
}

TEST(BrowserLoginTest, TheResultPageIsSelfContainedAndEscaped) {
  PageTexts texts = kTexts;
  // Title and message hold the characters that mean something in HTML, to be found escaped in the
  // body below.
  texts.en.title = "A & <B>";
  texts.en.done = "\"fatto\"";
  const std::string light = "\x89PNG-light";
  const std::string dark = "\x89PNG-dark";
  texts.logos = PageLogos{.light = light, .dark = dark};
  const std::string page = result_page(200, texts, false, PageKind::kDone);
  // The first blank line ends the head. The body's real size then goes into the expected
  // Content-Length.
  const std::string body = page.substr(page.find("\r\n\r\n") + 4);
  EXPECT_TRUE(page.starts_with(fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Language: en\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src data:\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
      body.size())))
      << page;
  EXPECT_NE(body.find("<title>A &amp; &lt;B&gt;</title>"), std::string::npos);
  EXPECT_NE(body.find("<p>&quot;fatto&quot;</p>"), std::string::npos);
  EXPECT_NE(body.find("class=\"icon ok\""), std::string::npos);
  EXPECT_NE(body.find("src=\"data:image/png;base64,iVBORy1saWdodA==\""), std::string::npos);
  EXPECT_TRUE(body.starts_with("<!doctype html><html lang=\"en\">"));

  // The other branch: Italian, an error status with its own reason phrase, the failure icon, and
  // no image because these texts have no logos.
  const std::string refused = result_page(404, kTexts, true, PageKind::kInvalid);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_NE(refused.find("class=\"icon ko\""), std::string::npos);
  EXPECT_EQ(refused.find("<img"), std::string::npos);
}

TEST(BrowserLoginTest, ASilentBrowserIsClosedAfterFiveSecondsAndTheWaitGoesOn) {
  auto attempt = start_attempt();
  ASSERT_TRUE(attempt);
  std::future<WaitResult> waiting = wait_in_background(*attempt);
  Browser silent(port_of(*attempt));
  const auto began = std::chrono::steady_clock::now();
  // Sends nothing and blocks until the listener gives up. An empty response means that it closed
  // without a page.
  EXPECT_EQ(silent.response(), "");
  const auto took = std::chrono::steady_clock::now() - began;
  // The lower bound leaves some room because the listener may accept before `began` is taken. The
  // upper one allows for the poll rounds and stays below the client's own time-out of 8 seconds.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 7s);
  // Closing the silent connection must not end the wait; it has to be cancelled to finish.
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  attempt->cancel_flag()->store(true);
  EXPECT_EQ(waiting.get().error().kind, BrowserWaitError::Kind::kCancelled);
}

TEST(BrowserLoginTest, SilentConnectionsCostOnlyThemselves) {
  auto attempt = start_attempt();
  ASSERT_TRUE(attempt);
  const int port = port_of(*attempt);
  std::future<WaitResult> waiting = wait_in_background(*attempt);
  // More silent peers than a listen backlog holds, each connected first.
  std::vector<std::unique_ptr<Browser>> silent;
  // Kept in the vector so that the connections stay open, and silent, until the end.
  for (int i = 0; i < 20; ++i) {
    silent.push_back(std::make_unique<Browser>(port));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Gives the loop about two rounds to accept them all. They are then far younger than 5 seconds,
  // so they are still being polled when the good request arrives.
  std::this_thread::sleep_for(200ms);

  Browser browser(port);
  const auto sent_at = std::chrono::steady_clock::now();
  browser.send_text(
      fmt::format("GET /callback?state={}&code=codice-1 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n",
                  param(attempt->auth_url(), "state"), port));
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
  // If the silent peers were read one after another, each would cost up to 5 seconds. One second
  // is enough only when they share the poll loop.
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 1s);
  EXPECT_EQ(waiting.get(), "codice-1");
}

TEST(BrowserLoginTest, CancellingEndsTheWaitPromptly) {
  auto attempt = start_attempt();
  ASSERT_TRUE(attempt);
  std::future<WaitResult> waiting = wait_in_background(*attempt);
  // Lets the wait settle into its polling, so the flag is set while it sleeps and not before it
  // starts.
  std::this_thread::sleep_for(250ms);
  const std::shared_ptr<std::atomic<bool>> flag = attempt->cancel_flag();
  const auto cancelled_at = std::chrono::steady_clock::now();
  flag->store(true);
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
  // The flag is seen after the current poll at the latest, about 100 ms; the rest is room for a
  // busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 300ms);
  EXPECT_EQ(waiting.get().error().kind, BrowserWaitError::Kind::kCancelled);
}

TEST(BrowserLoginTest, NoReturnWithinTheWindowTimesOut) {
  auto attempt = start_attempt();
  ASSERT_TRUE(attempt);
  // Runs on the test's own thread, as nobody connects. The short window is used up in about three
  // polls.
  EXPECT_EQ(attempt->wait_for(300ms, kTexts).error().kind, BrowserWaitError::Kind::kTimedOut);
}

TEST(BrowserLoginTest, AnAttemptEndedWithAPagePendingTellsTheBrowserItFailed) {
  auto attempt = start_attempt();
  ASSERT_TRUE(attempt);
  const int port = port_of(*attempt);
  std::future<WaitResult> waiting = wait_in_background(*attempt);
  Browser browser(port);
  browser.send_text(
      fmt::format("GET /callback?state={}&code=abc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n",
                  param(attempt->auth_url(), "state"), port));
  // The wait must be over before the attempt is destroyed, since its thread works on that object.
  // The code has come, but its page is still unsent.
  ASSERT_EQ(waiting.get(), "abc");
  // The destructor answers the pending page as failed, which gives the 400 below.
  attempt.reset();
  const std::string response = browser.response();
  EXPECT_EQ(status_of(response), 400);
  EXPECT_TRUE(shows(response, "Sign-in failed"));
  // The listener went with the attempt.
  EXPECT_FALSE(Browser(port).connected());
}

// A browser sign-in against the loopback archive, up to the code.
class BrowserCompletionTest : public ::testing::Test {
 protected:
  // Leaves the attempt as complete() expects it: the wait is over, the code has been received and
  // `browser_` is still waiting for its page. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    // The extra slash must not reach the stored credentials, which the first test compares with
    // the address without it.
    auto started = BrowserLogin::start(archive_.url() + "/", "pc di Anna");
    ASSERT_TRUE(started) << started.error().to_compact_json();
    attempt_ = std::move(*started);
    const int port = port_of(*attempt_);
    std::future<WaitResult> waiting = wait_in_background(*attempt_);
    browser_.emplace(port);
    browser_->send_text(
        fmt::format("GET /callback?state={}&code=codice-1 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n",
                    param(attempt_->auth_url(), "state"), port));
    ASSERT_EQ(waiting.get(), "codice-1");
  }

  // Sets the archive's answer to the exchange, so that each test decides how complete() ends.
  void serve_exchange(int status, std::string body) {
    archive_.server.reply("POST", std::string(SignInServer::kApiPath) + "/auth/exchange", status,
                          std::move(body));
  }

  SignInServer archive_;
  std::unique_ptr<BrowserLogin> attempt_;
  std::optional<Browser> browser_;
};

TEST_F(BrowserCompletionTest, TheCodeIsExchangedAndTheCredentialsStoredForTheAccount) {
  serve_exchange(200, archive_.tokens_json());
  auto store = std::make_shared<ScriptedTokenStore>();
  // Records the e-mail the store was asked for, which can only come from the account the archive
  // returned.
  std::string asked_for;
  auto account = attempt_->complete("codice-1", kDevice, [&](const std::string& email) {
    asked_for = email;
    return store;
  });
  ASSERT_TRUE(account) << account.error().to_compact_json();
  EXPECT_EQ(account->email, "anna@example.it");
  EXPECT_EQ(asked_for, "anna@example.it");
  ASSERT_TRUE(store->held());
  EXPECT_EQ(store->held()->server_url, archive_.url());
  EXPECT_EQ(store->held()->account_email, "anna@example.it");
  // The token kept must be the one the archive holds at the end of the sign-in.
  EXPECT_EQ(store->held()->refresh_token, protocol::Secret(archive_.gate.refresh_token()));

  // The verifier sent is the one whose challenge the sign-in page got.
  const auto sent = archive_.requests_to("/auth/exchange");
  ASSERT_EQ(sent.size(), 1u);
  auto body = base::json::parse(sent[0].body);
  ASSERT_TRUE(body);
  const auto* verifier = body->find("code_verifier");
  ASSERT_NE(verifier, nullptr);
  // Hashing the verifier from the request body must give the challenge in the page address. This
  // is the link between the two halves of the sign-in that the archive relies on.
  EXPECT_EQ(pkce::code_challenge(*verifier->as_string()),
            param(attempt_->auth_url(), "code_challenge"));
  EXPECT_EQ(*body->find("code")->as_string(), "codice-1");
  EXPECT_EQ(*body->find("device_name")->as_string(), "pc di Anna");

  // The page is sent by complete() itself, after the credentials have been stored.
  const std::string response = browser_->response();
  EXPECT_EQ(status_of(response), 200);
  EXPECT_TRUE(shows(response, "Signed in"));
}

TEST_F(BrowserCompletionTest, AnExpiredCodeShowsTheExpiredPage) {
  // The server's own code invalid_code is what selects the page for an expired code; the status
  // alone would not.
  serve_exchange(400, R"({"error":{"code":"invalid_code","message":"scaduto"}})");
  auto store = std::make_shared<ScriptedTokenStore>();
  auto account = attempt_->complete("codice-1", kDevice, [&](const std::string&) { return store; });
  ASSERT_FALSE(account);
  ASSERT_NE(account.error().server(), nullptr);
  EXPECT_EQ(account.error().server()->code, protocol::ErrorCode::kInvalidCode);
  // The exchange failed, so nothing may have been written to the store.
  EXPECT_EQ(store->saves(), 0);
  const std::string response = browser_->response();
  EXPECT_EQ(status_of(response), 400);
  EXPECT_TRUE(shows(response, "Code expired"));
}

TEST_F(BrowserCompletionTest, AStoreThatKeepsNothingShowsTheFailedPage) {
  serve_exchange(200, archive_.tokens_json());
  auto store = std::make_shared<ScriptedTokenStore>();
  // Exchange and account call still succeed, because they work on a store in memory. Only the
  // final store fails, and that must turn the whole sign-in into a failure.
  store->fail_loads("bloccato");
  auto account = attempt_->complete("codice-1", kDevice, [&](const std::string&) { return store; });
  EXPECT_EQ(account.error(), ServiceError(ServiceError::Kind::kKeychain));
  const std::string response = browser_->response();
  EXPECT_EQ(status_of(response), 400);
  EXPECT_TRUE(shows(response, "Sign-in failed"));
}

// Needs the private keyring that the "keyring" test label starts.
TEST(RealKeyringSignInTest, ABrowserSignInEndsWithTheCredentialsInTheKeyring) {
  // Skipped without the session, so that an ordinary test run does not touch the user's own
  // keyring.
  if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
  }
  SignInServer archive;
  archive.server.reply("POST", std::string(SignInServer::kApiPath) + "/auth/exchange", 200,
                       archive.tokens_json());
  auto attempt = BrowserLogin::start(archive.url(), "pc di Anna");
  ASSERT_TRUE(attempt);
  const int port = port_of(**attempt);
  std::future<WaitResult> waiting = wait_in_background(**attempt);
  Browser browser(port);
  // Asks for Italian, so the page sent at the end must be the Italian one although the request
  // itself was answered much later.
  browser.send_text(
      fmt::format("GET /callback?state={}&code=codice-9 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                  "Accept-Language: it\r\n\r\n",
                  param((*attempt)->auth_url(), "state"), port));
  const WaitResult code = waiting.get();
  ASSERT_TRUE(code);

  const std::string service = "it.corvessa.test.browser";
  auto account = (*attempt)->complete(*code, kDevice, [&](const std::string& email) {
    return KeychainTokenStore::create(service, archive.url(), email);
  });
  ASSERT_TRUE(account) << account.error().to_compact_json();
  const std::string response = browser.response();
  EXPECT_EQ(status_of(response), 200);
  EXPECT_TRUE(shows(response, "Accesso fatto"));

  SystemKeychain keychain;
  // The entry is named by the server address, a blank and the e-mail.
  const std::string entry = archive.url() + " anna@example.it";
  auto secret = keychain.get(service, entry);
  // Three outcomes are possible: the keychain failed, it has no such entry, or the entry is there.
  // The message tells the first two apart.
  ASSERT_TRUE(secret && *secret) << (secret ? "no entry" : secret.error());
  auto stored = base::json::parse(**secret);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->find("account_email")->as_string(), "anna@example.it");
  EXPECT_EQ(*stored->find("refresh_token")->as_string(), archive.gate.refresh_token());
  // Removes the entry again and checks that this works, so the keyring is left without it.
  EXPECT_TRUE(keychain.remove(service, entry));
}

}  // namespace
}  // namespace corvessa::service::signin
