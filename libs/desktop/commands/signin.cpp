/*
 * Turns typed addresses and credentials into a signed-in account, which is kept in
 * AppState::pending_login. Commands that take an address pass it through archive_address first, so
 * a bad one ends them before a request goes out. Password, second-factor and resumed sign-ins get
 * the e-mail from the page, and their token store is made for address and e-mail together; the
 * browser sign-in learns the e-mail from the archive. Browser attempts share the flag in
 * AppState::browser_cancel, through which a newer attempt or cancel_browser_login ends the one
 * that waits.
 */
#include "desktop/commands/signin.h"

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "base/unicode.h"
#include "desktop/bridge/config.h"
#include "desktop/commands/archive_address.h"
#include "desktop/text/ui_text.h"
#include "desktop/window/main_window.h"
#include "protocol/secret.h"
#include "service/signin/browser_login.h"
#include "service/signin/password_login.h"
#include "service/signin/server_check.h"

namespace corvessa::embedded {
std::string_view signin_logo_light();
std::string_view signin_logo_dark();
}  // namespace corvessa::embedded

namespace corvessa::desktop::commands {
namespace {

namespace json = base::json;
using service::ServiceError;
using service::signin::BrowserLogin;
using service::signin::BrowserWaitError;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

Answer failure(ServiceError::Kind kind) { return Answer::failure(ServiceError(kind)); }

std::string trimmed(std::string_view text) { return std::string(base::unicode::trim(text)); }

// Replaces whatever sign-in was pending, so it is called only after the archive has accepted this
// one. Nothing goes into the settings here.
void remember_sign_in(App& app, std::string server_url, std::string email) {
  app.state.pending_login.with([&](std::optional<PendingLogin>& pending) {
    pending = PendingLogin{.server_url = std::move(server_url), .email = std::move(email)};
  });
}

// The browser sign-in's cancel flag in `AppState::browser_cancel` for as
// long as the attempt lives. An earlier attempt's flag is raised: at most
// one attempt waits at a time.
class RegisteredAttempt {
 public:
  // The new flag goes in and the old one comes out within one with() call. In two steps a flag
  // registered in between could be lost, and its attempt would go on waiting.
  RegisteredAttempt(AppState& state, CancelFlag flag) : state_(state), flag_(std::move(flag)) {
    CancelFlag earlier =
        state_.browser_cancel.with([&](CancelFlag& field) { return std::exchange(field, flag_); });
    if (earlier) earlier->store(true);
  }
  // A newer attempt's flag stays.
  ~RegisteredAttempt() {
    state_.browser_cancel.with([&](CancelFlag& field) {
      // Pointers are compared, not flag values. After cancel_browser_login the field is null,
      // which differs from flag_ as well, and nothing is left to clear.
      if (field == flag_) field.reset();
    });
  }
  // A copy's destructor would withdraw the flag while the attempt still waits.
  RegisteredAttempt(const RegisteredAttempt&) = delete;
  RegisteredAttempt& operator=(const RegisteredAttempt&) = delete;

 private:
  AppState& state_;
  const CancelFlag flag_;
};

service::signin::PageStrings page_strings(ui_text::Lang lang) {
  return {.title = ui_text::tr(lang, "app.name"),
          .done = ui_text::tr(lang, "browser_login.page_done"),
          .cancelled = ui_text::tr(lang, "browser_login.page_cancelled"),
          .expired = ui_text::tr(lang, "browser_login.page_expired"),
          .invalid = ui_text::tr(lang, "browser_login.page_invalid"),
          .failed = ui_text::tr(lang, "browser_login.page_failed")};
}

// Both languages and both logos are handed to the waiting attempt; no language is chosen here.
service::signin::PageTexts page_texts() {
  return {.it = page_strings(ui_text::Lang::kIt),
          .en = page_strings(ui_text::Lang::kEn),
          .logos = service::signin::PageLogos{.light = embedded::signin_logo_light(),
                                              .dark = embedded::signin_logo_dark()}};
}

// kDenied leaves the switch for the general failure. Without a default label, compilers can warn
// about a kind that has no case.
ServiceError::Kind wait_failure(const BrowserWaitError& error) {
  switch (error.kind) {
    case BrowserWaitError::Kind::kTimedOut:
      return ServiceError::Kind::kBrowserLoginTimeout;
    case BrowserWaitError::Kind::kCancelled:
      return ServiceError::Kind::kBrowserLoginCancelled;
    case BrowserWaitError::Kind::kDenied:
      break;
  }
  return ServiceError::Kind::kBrowserLoginFailed;
}

// The user comes back from the browser to a window that asks to be looked at.
void raise_main_window(const std::shared_ptr<App>& app) {
  main_window::show(*app);
  // Posted after show, so the request for attention comes once the window is up. The lambda holds
  // its own share of the app, which stays alive until the queue gets to it.
  app->ui->post([app] { app->windows->request_attention(kMainWindow); });
}

}  // namespace

Answer check_server(CommandContext& context, const Args& args) {
  auto url = archive_address(args.get<std::string>("url"));
  if (!url) return Answer::failure(url.error());
  AppState& state = context.app->state;
  // The number is taken before the slow request. If probe 1 ends after probe 2 has begun, it finds
  // the counter at 2 and leaves the reset address alone.
  const std::uint64_t check = ++state.server_checks;
  auto view = service::signin::check_server(*url);
  // A failed probe keeps the earlier reset address, but its number counts: an older probe that
  // ends later no longer sets it.
  if (!view) return Answer::failure(view.error());
  state.reset_url.with([&](std::optional<std::string>& reset_url) {
    // An archive without a reset address clears the earlier one, which belonged to another probe.
    if (state.server_checks == check) reset_url = view->password_reset_url;
  });
  return Answer::success(json::to_value(*view));
}

Answer login(CommandContext& context, const Args& args) {
  auto url = archive_address(args.get<std::string>("url"));
  if (!url) return Answer::failure(url.error());
  const std::string email = trimmed(args.get<std::string>("email"));
  App& app = *context.app;
  const protocol::DeviceInfo device = bridge::device_info(app);

  // The password goes on untrimmed, since blanks may be part of it.
  auto outcome =
      service::signin::login(*url, email, protocol::Secret(args.get<std::string>("password")),
                             device, bridge::token_store(app, *url, email));
  if (!outcome) return Answer::failure(outcome.error());
  // logged_in() is null when a second factor is still asked for: no error, but nothing to remember
  // until verify_two_factor succeeds.
  if (outcome->logged_in() != nullptr) remember_sign_in(app, *url, email);
  return Answer::success(outcome->to_json());
}

Answer verify_two_factor(CommandContext& context, const Args& args) {
  auto url = archive_address(args.get<std::string>("url"));
  if (!url) return Answer::failure(url.error());
  const std::string email = trimmed(args.get<std::string>("email"));
  App& app = *context.app;

  // Only the ends of the code are trimmed: " 123 456" with a tab behind it is sent as "123 456".
  auto account =
      service::signin::verify_two_factor(*url, email, args.get<std::string>("challengeId"),
                                         args.get<protocol::TwoFactorMethod>("method"),
                                         protocol::Secret(trimmed(args.get<std::string>("code"))),
                                         bridge::token_store(app, *url, email));
  if (!account) return Answer::failure(account.error());
  remember_sign_in(app, *url, email);
  return Answer::success(json::to_value(*account));
}

Answer resume_login(CommandContext& context, const Args& args) {
  auto url = archive_address(args.get<std::string>("url"));
  if (!url) return Answer::failure(url.error());
  const std::string email = trimmed(args.get<std::string>("email"));
  App& app = *context.app;

  // Needs no password, but credentials stored for this address and e-mail; without them the answer
  // is login_required.
  auto account = service::signin::resume_login(*url, bridge::token_store(app, *url, email));
  if (!account) return Answer::failure(account.error());
  remember_sign_in(app, *url, email);
  return Answer::success(json::to_value(*account));
}

Answer browser_login(CommandContext& context, const Args& args) {
  auto url = archive_address(args.get<std::string>("url"));
  if (!url) return Answer::failure(url.error());
  const std::shared_ptr<App>& app = context.app;
  const protocol::DeviceInfo device = bridge::device_info(*app);

  auto attempt = BrowserLogin::start(*url, device.name);
  if (!attempt) return Answer::failure(attempt.error());
  // Registered before the browser opens, so the attempt can be cancelled as soon as the user sees
  // the page. It lives to the end of the function, so each return below withdraws the flag.
  const RegisteredAttempt registered(app->state, (*attempt)->cancel_flag());
  // Fails at once; otherwise wait would run on for a page that nobody sees.
  if (!app->opener->open((*attempt)->auth_url())) {
    return failure(ServiceError::Kind::kBrowserLoginFailed);
  }

  // Blocks until the browser comes back, the flag is raised or the time is up.
  auto code = (*attempt)->wait(page_texts());
  if (!code) return failure(wait_failure(code.error()));
  // The e-mail is known only from the archive's reply, so the token store is made in a callback
  // once it is there.
  auto account = (*attempt)->complete(*code, device, [&](const std::string& email) {
    return bridge::token_store(*app, *url, email);
  });
  if (!account) return Answer::failure(account.error());
  remember_sign_in(*app, *url, account->email);
  raise_main_window(app);
  return Answer::success(json::to_value(*account));
}

Answer cancel_browser_login(CommandContext& context, const Args&) {
  // Taken out as well as raised, so a second cancel finds null and does nothing. The waiting
  // browser_login then gives its own answer, browser_login_cancelled.
  CancelFlag flag = context.app->state.browser_cancel.with(
      [](CancelFlag& field) { return std::exchange(field, nullptr); });
  if (flag) flag->store(true);
  return Answer::success(nullptr);
}

}  // namespace corvessa::desktop::commands
