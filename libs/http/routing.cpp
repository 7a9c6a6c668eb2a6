#include "http/routing.h"

#include <utility>
#include <vector>

#include "http/transport.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

constexpr std::uint64_t kReselectAfterMs = 60'000;
constexpr std::uint64_t kCacheForMs = 60'000;

std::mutex g_logger_mutex;
std::function<void(const std::string&)> g_logger;

void log_line(const std::string& line) {
  std::function<void(const std::string&)> logger;
  {
    std::lock_guard lock(g_logger_mutex);
    logger = g_logger;
  }
  if (logger) logger(line);
}

// Resolutions shared by every client of the process, by mode and origin.
struct CachedResolution {
  std::string key;
  std::uint64_t stored_at = 0;
  Resolution resolution;
};
std::mutex g_cache_mutex;
std::vector<CachedResolution> g_cache;

std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : 0; }

std::optional<Resolution> cache_get(const std::string& key, std::uint64_t now) {
  std::lock_guard lock(g_cache_mutex);
  for (const CachedResolution& entry : g_cache) {
    if (entry.key == key && age(now, entry.stored_at) / 1000 < kCacheForMs / 1000) {
      return entry.resolution;
    }
  }
  return std::nullopt;
}

void cache_put(const std::string& key, std::uint64_t now, const Resolution& resolution) {
  std::lock_guard lock(g_cache_mutex);
  std::erase_if(g_cache, [&](const CachedResolution& entry) {
    return entry.key == key || age(now, entry.stored_at) >= kCacheForMs;
  });
  g_cache.push_back({key, now, resolution});
}

// One clock for every routing of the process, so that cache ages compare.
std::shared_ptr<protocol::Clock> process_clock() {
  static const auto clock = std::make_shared<protocol::SystemClock>();
  return clock;
}

std::string host_of(const std::string& target) {
  const auto url = parse_url(target);
  return url ? url->host : std::string();
}

}  // namespace

void set_logger(std::function<void(const std::string&)> logger) {
  std::lock_guard lock(g_logger_mutex);
  g_logger = std::move(logger);
}

Routing::Routing(std::string target, ProxyMode mode, AgentFactory factory)
    : Routing(std::move(target), ProxyResolver(std::move(mode)), std::move(factory),
              process_clock()) {}

Routing::Routing(std::string target, ProxyResolver resolver, AgentFactory factory,
                 std::shared_ptr<protocol::Clock> clock)
    : target_(std::move(target)),
      host_(host_of(target_)),
      resolver_(std::move(resolver)),
      factory_(std::move(factory)),
      clock_(std::move(clock)),
      resolution_({}, ProxySource::kDefault, {}) {
  std::lock_guard lock(mutex_);
  reselect(false);
  generation_ = 0;
}

Resolution Routing::resolve(bool force) const {
  const auto url = parse_url(target_);
  const std::string key = resolver_.mode().cache_word() + "|" + (url ? url->origin() : target_);
  if (!force) {
    if (auto cached = cache_get(key, clock_->monotonic_ms())) return std::move(*cached);
  }
  Resolution resolution = resolver_.resolve(target_);
  const std::string summary = resolution.summary();
  if (!summary.ends_with("DIRECT")) log_line("proxy per " + host_ + ": " + summary);
  cache_put(key, clock_->monotonic_ms(), resolution);
  return resolution;
}

std::optional<Routing::Selected> Routing::select(std::size_t start) const {
  const auto& entries = resolution_.entries;
  for (std::size_t i = start; i < entries.size(); ++i) {
    const ProxyEntry& entry = entries[i];
    std::string reason;
    if (std::holds_alternative<DirectRoute>(entry)) {
      if (auto agent = factory_(std::nullopt)) return Selected{i, std::move(agent)};
      reason = "agente non creato";
    } else if (const auto* server = std::get_if<ProxyServer>(&entry)) {
      if (auto agent = factory_(proxy_uri(*server))) return Selected{i, std::move(agent)};
      reason = "proxy non valido (" + entry_text(entry) + ")";
    } else {
      reason = "non supportato (" + std::get<UnsupportedRoute>(entry).reason + ")";
    }
    log_line("proxy per " + host_ + ": voce saltata, " + reason);
  }
  return std::nullopt;
}

void Routing::reselect(bool force) {
  resolution_ = resolve(force);
  if (auto selected = select(0)) {
    index_ = selected->index;
    agent_ = std::move(selected->agent);
  } else {
    index_ = resolution_.entries.size();
    agent_ = factory_(std::nullopt);
  }
  exhausted_ = index_ >= resolution_.entries.size();
  ++generation_;
  selected_at_ = clock_->monotonic_ms();
}

Routing::Current Routing::current() {
  std::lock_guard lock(mutex_);
  if (exhausted_ && age(clock_->monotonic_ms(), selected_at_) >= kReselectAfterMs) reselect(true);
  return {agent_, generation_};
}

void Routing::report_failure(std::uint64_t generation, const TransportError& error) {
  if (is_proxy_auth_refusal(error)) {
    log_line("proxy per " + host_ + ": il proxy chiede l'autenticazione (407), non supportata");
    return;
  }
  if (!is_unreachable(error)) return;
  std::lock_guard lock(mutex_);
  if (generation != generation_ || exhausted_) return;
  const std::string old_text = index_ < resolution_.entries.size()
                                   ? entry_text(resolution_.entries[index_])
                                   : entry_text(DirectRoute{});
  ++generation_;
  if (auto selected = select(index_ + 1)) {
    log_line("proxy per " + host_ + ": " + old_text + " non raggiungibile, si passa a " +
             entry_text(resolution_.entries[selected->index]));
    index_ = selected->index;
    agent_ = std::move(selected->agent);
    return;
  }
  const std::uint64_t elapsed = age(clock_->monotonic_ms(), selected_at_);
  const std::uint64_t left_s =
      elapsed >= kReselectAfterMs ? 0 : (kReselectAfterMs - elapsed) / 1000;
  log_line("proxy per " + host_ + ": " + old_text +
           " non raggiungibile, voci esaurite: nuova scelta fra " + std::to_string(left_s) + " s");
  exhausted_ = true;
}

Resolution Routing::resolution() const {
  std::lock_guard lock(mutex_);
  return resolution_;
}

}  // namespace corvessa::http
