#include "desktop/links/open.h"

#include <future>
#include <utility>

#include "desktop/bridge/spawn.h"
#include "desktop/links/policy.h"
#include "desktop/links/web_address.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::links {

std::string loggable(std::string_view url) {
  const auto address = parse_address(url);
  if (!address) return "(indirizzo non valido)";
  return address->scheme + "://" + address->host + address->path;
}

bool open(App& app, std::string_view url) {
  if (!allowed(url, user_hosts(app))) {
    service::logfile::warn("link non ammesso, non aperto: " + loggable(url));
    return false;
  }
  return app.opener->open(url);
}

std::expected<void, std::string> open_browser(std::shared_ptr<Opener> opener, std::string url,
                                              std::chrono::milliseconds limit) {
  using Verdict = std::expected<void, std::string>;
  auto verdict = std::make_shared<std::promise<Verdict>>();
  std::future<Verdict> answer = verdict->get_future();
  const bool started = bridge::spawn([opener = std::move(opener), url = std::move(url), verdict] {
    verdict->set_value(opener->open_and_wait(url));
  });
  if (!started) return std::unexpected("xdg-open: nessun thread per il browser");
  if (answer.wait_for(limit) != std::future_status::ready) return {};
  Verdict result = answer.get();
  if (!result) return std::unexpected("xdg-open: " + result.error());
  return {};
}

}  // namespace corvessa::desktop::links
