/*
 * Carries out the settings commands and a few actions such as quitting, each answering with
 * success or an error. Plain preferences go through store, which saves one edit and reports the
 * outcome. Language, bandwidth and proxy also affect the running app, so their handlers save first
 * and change the live state only when the save has worked. The keyring is the exception:
 * set_proxy_manual changes the password before it saves. Defaults such as an enabled switch or the
 * system proxy are stored as an absent field.
 */
#include "desktop/commands/preferences.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "desktop/bridge/proxy.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/start.h"
#include "desktop/commands/app_info.h"
#include "desktop/commands/proxy_forms.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/text/lang.h"
#include "desktop/tray/panel.h"
#include "desktop/wall_ms.h"
#include "desktop/window/main_window.h"
#include "engine/bandwidth.h"
#include "service/signin/client_options.h"
#include "service/signin/server_check.h"

namespace corvessa::desktop::commands {
namespace {

using service::ServiceError;
using settings::Settings;

// Larger limits are taken as this, in units of 1,024 bytes per second.
constexpr std::uint64_t kMaxKbps = 1'000'000;
// A snooze ends at the latest this long from now.
constexpr std::int64_t kMaxSnoozeMs = 48LL * 60 * 60 * 1000;

Answer error(ServiceError::Kind kind) { return Answer::failure(ServiceError(kind)); }

// A preference that takes effect where it is next read.
Answer store(App& app, const std::function<void(Settings&)>& edit) {
  return settings::update(*app.paths, edit) ? Answer::success(nullptr)
                                            : error(ServiceError::Kind::kInternal);
}

// A switch that is on by default is stored only when off.
std::optional<bool> unless_on(bool enabled) {
  return enabled ? std::nullopt : std::optional<bool>(false);
}

// No limit is 0 in the command and none in the settings. A larger value is cut to the maximum, so
// 5,000,000 is stored as 1,000,000.
std::optional<std::uint64_t> limit_kbps(std::uint64_t kbps) {
  if (kbps == 0) return std::nullopt;
  return std::min(kbps, kMaxKbps);
}

// A missing argument, an empty one and one of nothing but white space all give none, so callers
// have a single case to test.
std::optional<std::string> trimmed(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view inner = base::unicode::trim(*text);
  if (inner.empty()) return std::nullopt;
  return std::string(inner);
}

// The HTTP clients built from now on use the saved proxy, and so does a
// service started afresh for the account.
void apply_proxy(CommandContext& context) { bridge::apply_proxy(context.app, /*restart=*/true); }

// These two names together address the proxy password in the keyring. Setting and removing must
// use the same pair, or a removal would miss the stored entry.
std::string identifier() { return std::string(app_config::kIdentifier); }
std::string proxy_account() { return std::string(settings::kProxyKeyAccount); }

}  // namespace

Answer app_info(CommandContext& context, const Args&) {
  return Answer::success(base::json::to_value(current_app_info(*context.app)));
}

// A value other than "it" or "en" clears the stored choice, and lang_from_setting decides what an
// absent one means. The accepted language and the tray follow the saved result, so after a failed
// save both stay as they were.
Answer set_language(CommandContext& context, const Args& args) {
  const std::string& language = args.get<std::string>("language");
  const auto saved = settings::update(*context.app->paths, [&](Settings& s) {
    s.language = language == "it" || language == "en" ? std::optional(language) : std::nullopt;
  });
  if (!saved) return error(ServiceError::Kind::kInternal);
  const ui_text::Lang lang = ui_text::lang_from_setting(saved->language);
  service::signin::set_accept_language(lang == ui_text::Lang::kEn ? "en" : "it");
  bridge::refresh_tray(*context.app);
  return Answer::success(nullptr);
}

// Just "dark" and "light" are stored; another value clears the field and is not an error.
Answer set_theme(CommandContext& context, const Args& args) {
  const std::string& theme = args.get<std::string>("theme");
  return store(*context.app, [&](Settings& s) {
    s.theme = theme == "dark" || theme == "light" ? std::optional(theme) : std::nullopt;
  });
}

Answer set_notifications(CommandContext& context, const Args& args) {
  const bool enabled = args.get<bool>("enabled");
  return store(*context.app, [&](Settings& s) { s.notifications = unless_on(enabled); });
}

// One edit replaces all four switches, so the caller sends the full state and not just the switch
// that changed.
Answer set_notify_prefs(CommandContext& context, const Args& args) {
  const bool shares = args.get<bool>("shares");
  const bool revoked = args.get<bool>("revoked");
  const bool conflicts = args.get<bool>("conflicts");
  const bool errors = args.get<bool>("errors");
  return store(*context.app, [&](Settings& s) {
    s.notify_shares = unless_on(shares);
    s.notify_revoked = unless_on(revoked);
    s.notify_conflicts = unless_on(conflicts);
    s.notify_errors = unless_on(errors);
  });
}

Answer snooze_notifications(CommandContext& context, const Args& args) {
  const std::int64_t now = wall_ms(*context.app->clock);
  const std::int64_t* until = args.find<std::int64_t>("untilMs");
  std::optional<std::int64_t> end;
  // A missing or past time leaves end empty, which clears a running snooze. The distance is capped
  // before it is added to now: a request 72 hours ahead ends after 48, and a huge untilMs cannot
  // overflow the sum.
  if (until != nullptr && *until > now) end = now + std::min(*until - now, kMaxSnoozeMs);
  return store(*context.app, [&](Settings& s) { s.notify_snooze_until_ms = end; });
}

Answer set_welcome_shown(CommandContext& context, const Args& args) {
  const bool shown = args.get<bool>("shown");
  return store(*context.app, [&](Settings& s) { s.welcome_shown = shown; });
}

// Stores the time of the dismissal, not a flag; dismissing again overwrites the earlier time.
Answer dismiss_share_review(CommandContext& context, const Args&) {
  const std::int64_t now = wall_ms(*context.app->clock);
  return store(*context.app, [&](Settings& s) { s.share_review_dismissed_ms = now; });
}

Answer set_bandwidth(CommandContext& context, const Args& args) {
  const std::optional<std::uint64_t> up = limit_kbps(args.get<std::uint64_t>("upKbps"));
  const std::optional<std::uint64_t> down = limit_kbps(args.get<std::uint64_t>("downKbps"));
  const auto saved = settings::update(*context.app->paths, [&](Settings& s) {
    s.bandwidth_up_kbps = up;
    s.bandwidth_down_kbps = down;
  });
  if (!saved) return error(ServiceError::Kind::kInternal);
  // Reached only after a successful save, so the running limits never move ahead of the stored
  // ones. An absent limit becomes 0 again, the reverse of limit_kbps.
  engine::bandwidth::set_limits(up.value_or(0), down.value_or(0));
  return Answer::success(nullptr);
}

// The mode is checked before anything is saved. "manual" needs an acceptable address, "none" and
// "system" drop one that was sent along, and another mode is an error.
Answer set_proxy(CommandContext& context, const Args& args) {
  const std::string& mode = args.get<std::string>("mode");
  std::optional<std::string> url = trimmed(args.find<std::string>("url"));
  if (mode == "manual") {
    if (!url || !acceptable_proxy_url(*url)) return error(ServiceError::Kind::kInvalidUrl);
  } else if (mode == "none" || mode == "system") {
    url.reset();
  } else {
    return error(ServiceError::Kind::kInternal);
  }
  const auto saved = settings::update(*context.app->paths, [&](Settings& s) {
    // The system proxy is stored as an absent mode, so this handler writes either "manual" or
    // "none" as text.
    s.proxy_mode = mode == "system" ? std::nullopt : std::optional(mode);
    s.proxy_url = url;
  });
  if (!saved) return error(ServiceError::Kind::kInternal);
  apply_proxy(context);
  return Answer::success(nullptr);
}

// Takes the proxy as separate fields. The host is checked before the keyring is touched, the
// password is dealt with before the settings are saved, and the new proxy is applied last, when
// all it needs is in place.
Answer set_proxy_manual(CommandContext& context, const Args& args) {
  const std::uint16_t port = args.get<std::uint16_t>("port");
  const std::optional<std::string> host = proxy_host(args.get<std::string>("host"), port);
  if (!host) return error(ServiceError::Kind::kInvalidUrl);
  const std::optional<std::string> user = trimmed(args.find<std::string>("user"));
  service::signin::KeyBackend& keyring = *context.app->keyring;
  // Without a password argument the stored password is left alone here, an empty one removes it,
  // and another value replaces it. A form can thus save the other fields without sending the
  // password again.
  if (const std::string* password = args.find<std::string>("password")) {
    const auto kept = password->empty() ? keyring.remove(identifier(), proxy_account())
                                        : keyring.set(identifier(), proxy_account(), *password);
    // Stopping here leaves the saved settings unchanged when the keyring does not take the
    // password.
    if (!kept) return error(ServiceError::Kind::kKeychainUnavailable);
  }
  // A password without a user name would never be sent.
  if (!user) (void)keyring.remove(identifier(), proxy_account());
  const auto saved = settings::update(*context.app->paths, [&](Settings& s) {
    s.proxy_mode = "manual";
    s.proxy_host = host;
    s.proxy_port = port;
    s.proxy_user = user;
    // Host and port now describe the proxy, so an address saved by set_proxy must not remain
    // beside them.
    s.proxy_url.reset();
  });
  if (!saved) return error(ServiceError::Kind::kInternal);
  apply_proxy(context);
  return Answer::success(nullptr);
}

Answer test_connection(CommandContext& context, const Args&) {
  const Settings s = settings::load(*context.app->paths);
  // The current server comes first and the last one used is the fallback, so the test can also run
  // while server_url is unset. The reference points into s, which has to live as long as it is
  // used.
  const std::optional<std::string>& address = s.server_url ? s.server_url : s.last_server_url;
  if (!address) return error(ServiceError::Kind::kInvalidUrl);
  const auto info = service::signin::check_server(*address);
  // The error of the check is passed on unchanged, so the caller sees why the server could not be
  // used.
  return info ? Answer::success(nullptr) : Answer::failure(info.error());
}

// Success means that the notification was requested; show_test hands back no result that is looked
// at here.
Answer test_notification(CommandContext& context, const Args&) {
  notify::show_test(*context.app);
  return Answer::success(nullptr);
}

Answer quit_app(CommandContext& context, const Args&) {
  main_window::quit(*context.app);
  return Answer::success(nullptr);
}

// The tray panel is hidden before the main window is sent to the settings page.
Answer open_settings(CommandContext& context, const Args&) {
  tray::hide_panel(*context.app);
  main_window::navigate(*context.app, "settings");
  return Answer::success(nullptr);
}

}  // namespace corvessa::desktop::commands
