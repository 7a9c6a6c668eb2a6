#include "desktop/links/open.h"

#include <future>
#include <utility>

#include "desktop/bridge/spawn.h"
#include "desktop/links/policy.h"
#include "desktop/links/web_address.h"
#include "desktop/notify/notify.h"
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
    // A click that does nothing would look like a fault of the program.
    notify::show_answer(app, "notification.link_refused");
    return false;
  }
  if (app.opener->open(url)) return true;
  notify::show_answer(app, "notification.browser_failed");
  return false;
}

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The launcher's error text without `url`'s query and fragment: a one-time
// address carries its sign-in code there, and the text goes to the log.
std::string without_address(std::string text, std::string_view url) {
  const std::size_t secret = url.find_first_of("?#");
  if (secret == std::string_view::npos) return text;
  replace_all(text, url, url.substr(0, secret));
  replace_all(text, url.substr(secret + 1), "");
  return text;
}

}  // namespace

std::expected<void, std::string> open_browser(std::shared_ptr<Opener> opener, std::string url,
                                              std::chrono::milliseconds limit) {
  using Verdict = std::expected<void, std::string>;
  auto verdict = std::make_shared<std::promise<Verdict>>();
  std::future<Verdict> answer = verdict->get_future();
  const bool started = bridge::spawn([opener = std::move(opener), url, verdict] {
    verdict->set_value(opener->open_and_wait(url));
  });
  if (!started) return std::unexpected("xdg-open: nessun thread per il browser");
  if (answer.wait_for(limit) != std::future_status::ready) return {};
  Verdict result = answer.get();
  if (!result) return std::unexpected("xdg-open: " + without_address(result.error(), url));
  return {};
}

}  // namespace corvessa::desktop::links
