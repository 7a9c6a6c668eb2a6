/*
 * Runs a sign-in through the system browser. start() opens a loopback listener and builds the page
 * address from a fresh verifier, state and the listener's port; wait_for() polls the listener and
 * its connections until one brings the code, an error comes back, or the time or the user ends it.
 * The connection that brought the code stays open in `pending_`, so that complete() can exchange
 * the code, store the credentials and only then show the browser the real outcome. The verifier
 * stays in this object between the two steps, so the code must be completed on the attempt that
 * obtained it.
 */
#include "service/signin/browser_login.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "http/address.h"
#include "http/auth.h"
#include "http/http_sync.h"
#include "http/url.h"
#include "service/log/logfile.h"
#include "service/signin/browser_connection.h"
#include "service/signin/callback_request.h"
#include "service/signin/client_options.h"
#include "service/signin/map_err.h"
#include "service/signin/pkce.h"
#include "service/signin/save_checked.h"

namespace corvessa::service::signin {
namespace {

using Clock = std::chrono::steady_clock;
using Action = CallbackVerdict::Action;

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The result is a view into `text`, and empty when there is nothing but blanks.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Lets a path be joined with one that starts with a slash: "/base/" becomes "/base" and "/"
// becomes empty.
std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// A non-blocking listener on 127.0.0.1 and the port the system chose.
std::optional<std::pair<platform::UniqueFd, std::uint16_t>> listen_on_loopback() {
  platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname() below writes the chosen port back into `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), SOMAXCONN) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return std::pair(std::move(fd), ntohs(address.sin_port));
}

bool is_loopback(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

}  // namespace

std::expected<std::unique_ptr<BrowserLogin>, ServiceError> BrowserLogin::start(
    std::string_view server_url, std::string device_name) {
  // Called for its checks only: the base it returns is not kept, but its error, such as an
  // insecure address, is what the caller sees.
  if (auto base = http::api_base(server_url, client_options(std::nullopt)); !base) {
    return std::unexpected(ServiceError::from(std::move(base.error())));
  }
  const std::string_view trimmed = trim(server_url);
  const std::optional<http::Url> url = http::parse_url(trimmed);
  if (!url) return std::unexpected(ServiceError(ServiceError::Kind::kInvalidUrl));
  // The listener must exist before the page address is built, because redirect_uri names its port.
  // Connections that come before wait() is called queue in its backlog.
  auto listener = listen_on_loopback();
  if (!listener) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  const std::uint16_t port = listener->second;

  std::string verifier = pkce::random_token();
  std::string state = pkce::random_token();
  std::string auth_url = http::with_query(
      url->origin() + std::string(without_trailing_slashes(url->path)) + "/app-desktop/accesso",
      {{"code_challenge", pkce::code_challenge(verifier)},
       {"code_challenge_method", "S256"},
       {"state", state},
       {"redirect_uri", fmt::format("http://127.0.0.1:{}/callback", port)},
       {"device_name", device_name}});
  logfile::info(fmt::format(
      "accesso tramite il browser avviato (ritorno su 127.0.0.1:{}, per 5 minuti)", port));
  return std::unique_ptr<BrowserLogin>(
      new BrowserLogin(std::move(verifier), std::move(state), std::move(device_name),
                       std::string(without_trailing_slashes(trimmed)), std::move(auth_url),
                       std::move(listener->first), port));
}

BrowserLogin::BrowserLogin(std::string verifier, std::string state, std::string device_name,
                           std::string server_url, std::string auth_url,
                           platform::UniqueFd listener, std::uint16_t port)
    : verifier_(std::move(verifier)),
      state_(std::move(state)),
      device_name_(std::move(device_name)),
      server_url_(std::move(server_url)),
      auth_url_(std::move(auth_url)),
      listener_(std::move(listener)),
      port_(port) {}

BrowserLogin::~BrowserLogin() { finish_page(PageKind::kFailed); }

std::expected<std::string, BrowserWaitError> BrowserLogin::wait(const PageTexts& texts) {
  return wait_for(kBrowserWindow, texts);
}

// Every connection is read as its bytes arrive, so a peer that sends
// nothing holds up only itself until its own deadline.
std::expected<std::string, BrowserWaitError> BrowserLogin::wait_for(
    std::chrono::milliseconds window, const PageTexts& texts) {
  const Clock::time_point deadline = Clock::now() + window;
  std::vector<IncomingRequest> incoming;
  bool listening = true;
  for (;;) {
    // Looked at before the deadline, so an attempt both cancelled and out of time counts as
    // cancelled. Both are checked once a round, which is why poll() below waits no longer than
    // `kPollInterval`.
    if (cancel_->load()) {
      logfile::info("accesso tramite il browser annullato");
      return std::unexpected(BrowserWaitError{.kind = BrowserWaitError::Kind::kCancelled});
    }
    if (Clock::now() >= deadline) {
      logfile::info("accesso tramite il browser scaduto (5 minuti)");
      return std::unexpected(BrowserWaitError{.kind = BrowserWaitError::Kind::kTimedOut});
    }
    // Entry 0 is the listener and entry i + 1 belongs to incoming[i]. New connections are
    // therefore accepted only after the requests have been gone through, and are polled from the
    // next round.
    std::vector<pollfd> polled;
    // Out of descriptors, the listener rests for one round instead of
    // waking the loop at once.
    polled.push_back({.fd = listening ? listener_.get() : -1, .events = POLLIN, .revents = 0});
    for (const IncomingRequest& request : incoming) {
      polled.push_back({.fd = request.fd(), .events = POLLIN, .revents = 0});
    }
    (void)poll(polled.data(), polled.size(), static_cast<int>(kPollInterval.count()));
    const Clock::time_point now = Clock::now();

    // Collects the requests to keep. The assignment after the loop destroys the others, and with
    // them any stream not handed to handle().
    std::vector<IncomingRequest> still_reading;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      IncomingRequest& request = incoming[i];
      // Any event leads to a read, not only POLLIN, so that a hang-up or socket error is noticed
      // there and ends the request.
      if (polled[i + 1].revents != 0) {
        const IncomingRequest::Progress progress = request.read_available();
        if (progress == IncomingRequest::Progress::kDropped) continue;
        if (progress == IncomingRequest::Progress::kArrived) {
          if (auto ended = handle(request.take_for_answer(), request.head(), texts)) {
            return std::move(*ended);
          }
          continue;
        }
      }
      // The deadline is fixed when the connection is accepted and bytes do not extend it: a peer
      // that sends one byte a second is closed after 5 seconds too.
      if (!request.expired(now)) still_reading.push_back(std::move(request));
    }
    incoming = std::move(still_reading);
    // After a round at rest the listener's revents is 0, so `listening` turns true again by
    // itself.
    listening = (polled[0].revents & POLLIN) == 0 || accept_waiting(incoming, now);
  }
}

bool BrowserLogin::accept_waiting(std::vector<IncomingRequest>& incoming, Clock::time_point now) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    platform::UniqueFd stream(
        accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    // The listener does not block, so an empty queue ends the loop with EAGAIN, which counts as
    // success. Only the per-process and system-wide descriptor limits make the listener rest.
    if (!stream.valid()) return errno != EMFILE && errno != ENFILE;
    // A stream from any other peer is closed at the end of this pass.
    if (is_loopback(peer)) incoming.emplace_back(std::move(stream), now);
  }
}

std::optional<std::expected<std::string, BrowserWaitError>> BrowserLogin::handle(
    platform::UniqueFd stream, const std::string& head, const PageTexts& texts) {
  // An empty result keeps the wait going: the connection is closed, after a page for kAnswer, and
  // the sign-in may still succeed with a later request. A denial gets its page at once, as nothing
  // is left to do for it.
  CallbackVerdict verdict = judge_callback(head, state_, port_);
  switch (verdict.action) {
    case Action::kClose:
      return std::nullopt;
    case Action::kAnswer:
      send_response(stream.get(),
                    result_page(verdict.status, texts, verdict.italian, verdict.page));
      return std::nullopt;
    case Action::kDenied:
      send_response(stream.get(),
                    result_page(verdict.status, texts, verdict.italian, verdict.page));
      return std::unexpected(BrowserWaitError{.kind = BrowserWaitError::Kind::kDenied,
                                              .error = std::move(verdict.value)});
    case Action::kCode:
      break;
  }
  {
    // finish_page() may run on another thread than the wait. The texts are copied into the page
    // because it is sent after wait() has returned.
    std::lock_guard lock(pending_mutex_);
    // A page replaced by a newer one is closed unanswered.
    pending_.emplace(
        PendingPage{.texts = texts, .stream = std::move(stream), .italian = verdict.italian});
  }
  return std::move(verdict.value);
}

void BrowserLogin::finish_page(PageKind kind) {
  std::optional<PendingPage> page;
  {
    std::lock_guard lock(pending_mutex_);
    // Taken out under the lock, so of several calls only the first finds the page. The write comes
    // after the lock is released, since a slow browser can hold it up for `kWriteTimeout`.
    page = std::exchange(pending_, std::nullopt);
  }
  if (!page) return;
  send_response(page->stream.get(),
                result_page(kind == PageKind::kDone ? 200 : 400, page->texts, page->italian, kind));
}

// Whatever the outcome, the pending page is answered before returning. Only the server's
// invalid_code gets the page for an expired code; a network or keychain failure gets the general
// one.
std::expected<AccountView, ServiceError> BrowserLogin::complete(const std::string& code,
                                                                const protocol::DeviceInfo& device,
                                                                const StoreFor& store_for) {
  auto account = exchange_and_store(code, device, store_for);
  if (!account) {
    const ServiceError::Server* server = account.error().server();
    finish_page(server != nullptr && server->code == protocol::ErrorCode::kInvalidCode
                    ? PageKind::kExpired
                    : PageKind::kFailed);
    return account;
  }
  logfile::info("accesso tramite il browser riuscito");
  finish_page(PageKind::kDone);
  return account;
}

std::expected<AccountView, ServiceError> BrowserLogin::exchange_and_store(
    const std::string& code, const protocol::DeviceInfo& device, const StoreFor& store_for) {
  const http::ClientOptions options = login_client_options(device);
  auto auth = http::HttpAuth::create(server_url_, options);
  if (!auth) return std::unexpected(ServiceError::from(std::move(auth.error())));
  auto tokens = (*auth)->exchange_browser_login(
      protocol::BrowserLoginExchange{.code = protocol::Secret(code),
                                     .code_verifier = protocol::Secret(verifier_),
                                     .device_name = device_name_,
                                     .device = device});
  if (!tokens) return std::unexpected(map_err(server_url_, std::move(tokens.error())));

  // The e-mail is known only once the account has been read.
  auto memory = std::make_shared<protocol::MemoryTokenStore>();
  memory->save(protocol::StoredCredentials::from_tokens(server_url_, "", *tokens));
  auto client = http::HttpSync::create(server_url_, options, memory);
  if (!client) return std::unexpected(ServiceError::from(std::move(client.error())));
  auto account = (*client)->account();
  if (!account) return std::unexpected(map_err(server_url_, std::move(account.error())));

  // Read back from the store rather than rebuilt from `tokens`, so that anything the client saved
  // during the account call is kept.
  std::optional<protocol::StoredCredentials> credentials = memory->load();
  if (!credentials) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  credentials->account_email = account->email;
  // Reached only after exchange and account call have succeeded, so an earlier failure never asks
  // for a store or writes to one.
  const std::shared_ptr<protocol::TokenStore> store = store_for(account->email);
  if (auto saved = save_checked(*store, *credentials); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return AccountView::from(std::move(*account));
}

}  // namespace corvessa::service::signin
