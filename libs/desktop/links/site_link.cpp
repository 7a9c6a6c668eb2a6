#include "desktop/links/site_link.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "desktop/bridge/spawn.h"
#include "desktop/bridge/web_handoff.h"
#include "desktop/links/open.h"
#include "desktop/links/policy.h"
#include "desktop/links/site_target.h"
#include "desktop/links/site_url.h"
#include "desktop/links/web_address.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "http/url.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::links {
namespace {

using WallClock = std::chrono::system_clock;

struct LastOpening {
  WallClock::time_point at;
  std::string line;
};

Guarded<std::optional<LastOpening>>& last() {
  static Guarded<std::optional<LastOpening>> record;
  return record;
}

// A browser signed in on another site than the archive's is worse than one
// not signed in at all, so the client's own check is not the only one.
bool on_archive_host(App& app, std::string_view handoff) {
  const auto server = settings::load(*app.paths).server_url;
  const auto archive = server ? parse_address(*server) : std::nullopt;
  const auto address = parse_address(handoff);
  return archive && address && !address->has_credentials() && address->scheme == archive->scheme &&
         !address->host.empty() &&
         http::ascii_lower(address->host) == http::ascii_lower(archive->host);
}

void open_site_link(const std::shared_ptr<App>& app, const std::string& target,
                    const std::string& url, std::string_view label) {
  auto handoff = bridge::web_handoff(*app, target, kHandoffWait);
  if (handoff && !on_archive_host(*app, *handoff)) {
    handoff =
        std::unexpected(http::HandoffFallback{.kind = http::HandoffFallback::Kind::kForeignUrl});
  }
  const std::string address = handoff ? *handoff : url;
  const std::string note = handoff ? "con l'accesso automatico"
                                   : "senza codice, link normale: " + handoff.error().log_text();
  const std::string line = fmt::format("sito: {} aperto {}", label, note);
  service::logfile::info(line);
  last().with([&](std::optional<LastOpening>& record) { record = {WallClock::now(), line}; });

  const auto opened = open_browser(app->opener, address);
  if (!opened) {
    service::logfile::warn(
        fmt::format("sito: apertura del browser per {} non riuscita: {}", label, opened.error()));
    notify::show_answer(*app, "notification.browser_failed");
  }
  app->state.site_links_busy.finish(target, app->clock->monotonic_ms());
}

}  // namespace

bool open_on_site(const std::shared_ptr<App>& app, std::string_view url) {
  const auto address = parse_address(url);
  if (!address) {
    notify::show_answer(*app, "notification.page_unavailable");
    return false;
  }
  std::string target = site_target(*address);
  std::string label(site_label(target));
  if (!app->state.site_links_busy.claim(target, app->clock->monotonic_ms())) {
    service::logfile::info(
        fmt::format("sito: clic ripetuto su {} ignorato (apertura in corso)", label));
    return true;
  }
  const bool started =
      bridge::spawn([app, target, url = std::string(url), label = std::move(label)] {
        open_site_link(app, target, url, label);
      });
  if (!started) {
    app->state.site_links_busy.finish(target, app->clock->monotonic_ms());
    notify::show_answer(*app, "notification.browser_failed");
    return false;
  }
  return true;
}

bool open_server_page(const std::shared_ptr<App>& app, std::string_view path) {
  const auto server = settings::load(*app->paths).server_url;
  auto address = server ? parse_address(*server) : std::nullopt;
  if (!address) {
    notify::show_answer(*app, "notification.page_unavailable");
    return false;
  }
  address->path = std::string(without_trailing_slashes(address->path)) + std::string(path);
  const std::string url = address->text();
  if (!allowed(url, user_hosts(*app))) return open(*app, url);
  return open_on_site(app, url);
}

std::optional<std::string> last_site_link() {
  const auto record = last().with([](const std::optional<LastOpening>& value) { return value; });
  if (!record) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(WallClock::now() - record->at);
  return fmt::format("{} ({} s fa)", record->line, std::max<std::int64_t>(age.count(), 0));
}

}  // namespace corvessa::desktop::links
