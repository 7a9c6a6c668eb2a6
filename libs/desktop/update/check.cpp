/*
 * Runs one update check. `run_check` gathers settings, installation and proxy options into
 * `CheckInputs`; `decide` fetches and verifies the channels' manifests and picks the newest
 * release; `confirm` has the updater find the same release when the client installs it itself.
 * `record` then writes the outcome into the shared status and the pending update, and events tell
 * the pages. Error texts from fetching and from the updater pass through `loggable` before they
 * reach the log.
 */
#include "desktop/update/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "desktop/bridge/config.h"
#include "desktop/notify/notify.h"
#include "desktop/start/app_config.h"
#include "desktop/update/proxy_secrets.h"
#include "desktop/update/remote_release.h"
#include "desktop/update/same_release.h"
#include "desktop/update/verify_manifest.h"
#include "http/public_fetch.h"
#include "http/url.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::string_view kManifestName = "latest.json";
constexpr std::string_view kSignatureSuffix = ".sig";
constexpr std::string_view kHttps = "https://";

struct Outcome {
  enum class Kind { kUpToDate, kAvailable, kFailed };
  // Failed by default, so a bare `return {}` in `confirm` or `decide` reports a failure.
  Kind kind = Kind::kFailed;
  // With `kAvailable`.
  std::optional<VerifiedRelease> release;
  // With `kAvailable` for a client that installs it itself.
  std::optional<PreparedUpdate> prepared;
};

// What every step of one check reads.
struct CheckInputs {
  // Refers to the caller's key, which has to outlive the check.
  const UpdaterKey& key;
  std::string installed;
  UpdatePlan plan;
  http::ClientOptions options;
  std::string base;
  std::vector<Channel> channels;
  std::int64_t now = 0;
};

// The limit leaves room for `record` to multiply by 1000: the largest result, 9223372036854775
// seconds, becomes 9223372036854775000 milliseconds, still within a signed 64-bit integer.
std::int64_t unix_seconds(protocol::Clock& clock) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max() / 1000;
  return static_cast<std::int64_t>(std::min(clock.wall_unix_s(), kLargest));
}

// For beta this is the base followed by `/beta/latest.json`. The slash is added here, which is why
// `base_address` strips trailing ones from the site.
std::string manifest_address(std::string_view base, Channel channel) {
  return fmt::format("{}/{}/{}", base, channel_name(channel), kManifestName);
}

// A failure's text for the log, without the proxy's user or password.
std::string loggable(const CheckInputs& in, std::string_view target, std::string text) {
  return ProxySecrets(in.options.proxy, target).redact(std::move(text));
}

std::string loggable(const CheckInputs& in, std::string_view target,
                     const protocol::ClientError& error) {
  return loggable(in, target, protocol::to_string(error));
}

// The check's options with the proxy it would use for the update server
// fixed, as the updater gets them.
http::ClientOptions pinned_proxy(http::ClientOptions options, std::string_view base) {
  const auto proxy = http::proxy_url_for(base, options);
  // With no proxy, or one whose address does not parse, the updater is told to use none instead of
  // being left to choose.
  options.proxy = proxy && http::parse_url(*proxy) ? http::ProxyMode::manual(*proxy)
                                                   : http::ProxyMode::no_proxy();
  return options;
}

// The verified releases of every channel; none for a failed check.
std::optional<std::vector<VerifiedRelease>> verified_releases(const CheckInputs& in) {
  std::vector<VerifiedRelease> kept;
  // A failure in one channel gives up on all of them, as the newest of a partial list might not be
  // the newest published. An empty list, by contrast, is a valid answer.
  for (const Channel channel : in.channels) {
    const std::string address = manifest_address(in.base, channel);
    auto manifest = http::fetch_public(address, in.options, kManifestLimit);
    if (!manifest) {
      service::logfile::warn(
          fmt::format("aggiornamenti: {}: {}", address, loggable(in, address, manifest.error())));
      return std::nullopt;
    }
    // Neither an error nor a manifest: the channel has nothing to offer, so the next one is tried.
    if (!*manifest) continue;

    const std::string signature_address = address + std::string(kSignatureSuffix);
    auto signature = http::fetch_public(signature_address, in.options, kManifestLimit);
    if (!signature) {
      service::logfile::warn(fmt::format("aggiornamenti: firma di {}: {}", address,
                                         loggable(in, signature_address, signature.error())));
      return std::nullopt;
    }
    // Views the bytes held by `signature`, which must stay alive until `verify_manifest` returns.
    // A missing signature and one that is not UTF-8 are both passed on as none.
    std::optional<std::string_view> signature_text;
    if (*signature && base::utf8::is_valid(**signature)) signature_text = **signature;

    const VerifyContext context{.installed_version = in.installed,
                                .platform_keys = in.plan.platform_keys,
                                .now = in.now,
                                .channel = channel};
    auto verified = verify_manifest(in.key, **manifest, signature_text, context);
    // A downgrade is no failure, only nothing to take from this channel. If 2.1.0 is installed and
    // beta still publishes 2.0.0, beta is passed over and stable is still read. This test must
    // come before the general one below, which ends the check.
    if (!verified && verified.error().kind == ManifestError::Kind::kDowngrade) {
      const auto& versions = verified.error().values;
      service::logfile::info(
          fmt::format("aggiornamenti: pubblicata la {}, installata la {}: nulla da fare",
                      versions[0], versions[1]));
      continue;
    }
    if (!verified) {
      service::logfile::warn(fmt::format("aggiornamenti: manifesto {} rifiutato: {}", address,
                                         verified.error().text()));
      return std::nullopt;
    }
    // Verification can succeed without yielding a release; such a channel adds nothing to the
    // list.
    if (*verified) kept.push_back(std::move(**verified));
  }
  return kept;
}

// Asks the updater whether it would install exactly `release`.
Outcome confirm(const CheckInputs& in, const VerifiedRelease& release,
                const std::filesystem::path& target) {
  const std::string endpoint = manifest_address(in.base, release.channel);
  if (!http::parse_url(endpoint)) return {};
  // The same options go into the `PreparedUpdate`, so finding the release and installing it use
  // the same proxy.
  const http::ClientOptions options = pinned_proxy(in.options, in.base);
  // The updater reads the manifest for itself, so its release is compared with the verified one;
  // if they differ, the check fails and nothing is offered.
  auto found = find_release(
      endpoint, options, in.installed,
      [&](std::string_view, const RemoteRelease& remote) { return same_release(release, remote); });
  if (!found) {
    service::logfile::warn("aggiornamenti: " + loggable(in, endpoint, std::move(found.error())));
    return {};
  }
  if (!*found) {
    service::logfile::warn("aggiornamenti: release diversa da quella verificata, ignorata");
    return {};
  }
  // `package` must find the platform here, so `same_release` may accept a remote release only if
  // it has a package for it.
  const RemotePackage& package = *(*found)->package(release.platform);
  return {.kind = Outcome::Kind::kAvailable,
          .release = release,
          .prepared = PreparedUpdate{.version = (*found)->version,
                                     .url = package.url,
                                     .signature = package.signature,
                                     .options = options,
                                     .key = in.key,
                                     .target = target}};
}

Outcome decide(const CheckInputs& in) {
  const auto releases = verified_releases(in);
  if (!releases) return {};
  // Null means that no channel offered a release, which is up to date; a failed fetch or
  // verification has already returned above. The pointer refers into `releases`, so that list has
  // to stay alive while it is used.
  const VerifiedRelease* newest = VerifiedRelease::newest(*releases);
  if (newest == nullptr) return {.kind = Outcome::Kind::kUpToDate};
  service::logfile::info(fmt::format("aggiornamenti: disponibile la {} (canale {}, {})",
                                     newest->version.text(), channel_name(newest->channel),
                                     newest->platform));
  if (!in.plan.target) return {.kind = Outcome::Kind::kAvailable, .release = *newest};
  return confirm(in, *newest, *in.plan.target);
}

// Records the outcome; a failure keeps what an earlier check offered. True
// when the offered version is new to the status.
bool record(App& app, Outcome outcome, bool manual, std::int64_t now, UpdateStatus& copy) {
  // The pending update changes inside the status's own `with`, which keeps the two in step. Other
  // code that needs both should enter them in this same order.
  return app.state.update_state.with([&](UpdateStatus& status) {
    status.checking = false;
    // Kept in milliseconds: 1700000000 seconds is stored as 1700000000000.
    status.last_check = now * 1000;
    bool announce = false;
    switch (outcome.kind) {
      case Outcome::Kind::kUpToDate:
        status.result = "up_to_date";
        status.manual = false;
        status.version.reset();
        status.notes.clear();
        app.state.pending_update.with([](auto& pending) { pending.reset(); });
        break;
      case Outcome::Kind::kAvailable: {
        const std::string version = outcome.release->version.text();
        // Compared before `version` is overwritten. Finding 2.1.0 twice in a row announces it
        // once, also with a failed check in between, since a failure leaves `version` alone. An
        // up-to-date result clears it, so 2.1.0 would be announced again after one.
        announce = status.version != version;
        status.result = "available";
        status.manual = manual;
        status.version = version;
        status.notes = outcome.release->notes;
        // For a client that does not install by itself `prepared` is empty, so this also drops an
        // update left pending by an earlier check.
        app.state.pending_update.with(
            [&](auto& pending) { pending = std::move(outcome.prepared); });
        break;
      }
      case Outcome::Kind::kFailed:
        status.result = "failed";
        break;
    }
    // Copied while still inside `with`, so the caller announces and returns what this check wrote,
    // whatever changes the status later.
    copy = status;
    return announce;
  });
}

}  // namespace

std::optional<UpdaterKey> updater_key() {
  auto key = UpdaterKey::from_config(app_config::updater_pubkey());
  if (!key) return std::nullopt;
  return std::move(*key);
}

Channel channel_in(const settings::Settings& settings) {
  // A missing setting or an unknown name parses to none, which is unequal to `kBeta` and so ends
  // as stable.
  const auto channel = parse_channel(settings.update_channel.value_or(""));
  return channel == Channel::kBeta ? Channel::kBeta : Channel::kStable;
}

std::string base_address(const std::optional<std::string>& site, std::string_view builtin) {
  if (!site) return std::string(builtin);
  std::string_view trimmed = base::unicode::trim(*site);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  if (trimmed.size() >= kHttps.size() && trimmed.starts_with(kHttps) && http::parse_url(trimmed)) {
    return std::string(trimmed);
  }
  return std::string(builtin);
}

void init_status(App& app, bool enabled) {
  const Channel channel = channel_in(settings::load(*app.paths));
  app.state.update_state.with([&](UpdateStatus& status) {
    status.enabled = enabled;
    status.result = "never";
    status.channel = channel_name(channel);
  });
}

UpdateStatus run_check(App& app, const UpdaterKey& key) {
  return run_check(app, key, Installation::current());
}

UpdateStatus run_check(App& app, const UpdaterKey& key, const Installation& installation) {
  const settings::Settings settings = settings::load(*app.paths);
  const Channel channel = channel_in(settings);
  // Set and announced before any fetch, so that the pages can show the check while it runs;
  // `record` clears `checking` whatever the outcome.
  app.state.update_state.with([&](UpdateStatus& status) {
    status.checking = true;
    status.channel = channel_name(channel);
  });
  app.events->emit("update-status");

  const auto installed = parse_version(installation.version);
  // A beta client reads the stable channel too, so a stable release newer than the last beta still
  // reaches it. An installed version that does not parse is passed on as written.
  CheckInputs in{
      .key = key,
      .installed = installed ? installed->text() : installation.version,
      .plan = plan_for(installation),
      .options = service::signin::client_options(bridge::device_info(app)),
      .base = base_address(settings.update_site, installation.builtin_base),
      .channels = channel == Channel::kBeta ? std::vector{Channel::kBeta, Channel::kStable}
                                            : std::vector{Channel::kStable},
      .now = unix_seconds(*app.clock),
  };
  // Without a target to replace, the user has to install the release by hand.
  const bool manual = !in.plan.target;

  UpdateStatus copy;
  const bool announce = record(app, decide(in), manual, unix_seconds(*app.clock), copy);
  if (announce) {
    // `version` is certain to be set here: `announce` becomes true only in the branch of `record`
    // that fills it.
    notify::show(app, "update.available", {{"version", *copy.version}});
    app.events->emit("update-available", *copy.version);
  }
  app.events->emit("update-status");
  return copy;
}

}  // namespace corvessa::desktop::update
