#include "http/proxy.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/unicode.h"
#include "base/utf8.h"
#include "http/answers.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

constexpr int kMaxInflightQueries = 16;

// System queries whose thread has not finished yet, process-wide.
std::atomic<int> g_inflight{0};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  return digits_u64(text);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  const auto value = parse_unsigned(text, false);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// An IP address as its bytes in network order (4 or 16 of them).
std::optional<std::vector<unsigned char>> ip_bytes(const std::string& text) {
  unsigned char buffer[16];
  if (::inet_pton(AF_INET, text.c_str(), buffer) == 1) {
    return std::vector<unsigned char>(buffer, buffer + 4);
  }
  if (::inet_pton(AF_INET6, text.c_str(), buffer) == 1) {
    return std::vector<unsigned char>(buffer, buffer + 16);
  }
  return std::nullopt;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const auto bytes = ip_bytes(host);
  if (!bytes) return false;
  if (bytes->size() == 4) return (*bytes)[0] == 127;
  static constexpr unsigned char kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(bytes->data(), kV6Loopback, 16) == 0;
}

// An address block "addr/len": nothing when the piece is no block at all.
std::optional<bool> block_matches(std::string_view piece, const std::string& target_host) {
  const auto slash = piece.find('/');
  const auto network = ip_bytes(std::string(piece.substr(0, slash)));
  const auto length = parse_unsigned(piece.substr(slash + 1), true);
  if (!network || !length) return std::nullopt;
  const auto target = ip_bytes(target_host);
  if (!target || target->size() != network->size() || *length > network->size() * 8) return false;
  for (std::uint64_t bit = 0; bit < *length; ++bit) {
    const auto byte = bit / 8;
    const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
    if (((*network)[byte] & mask) != ((*target)[byte] & mask)) return false;
  }
  return true;
}

bool host_rule_matches(std::string_view piece, const std::string& target_host,
                       std::uint16_t target_port) {
  auto [host, port] = split_rule_port(piece);
  if (port && *port != target_port) return false;
  std::string_view name = host;
  while (name.starts_with('*')) name.remove_prefix(1);
  while (name.starts_with('.')) name.remove_prefix(1);
  while (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return false;
  const std::string rule = ascii_lower(name);
  return target_host == rule || (target_host.size() > rule.size() && target_host.ends_with(rule) &&
                                 target_host[target_host.size() - rule.size() - 1] == '.');
}

// One answer handed from the query thread to the resolver.
struct QuerySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::expected<SystemAnswer, std::string>> answer;
  bool ended = false;
};

// Gives back one count of `g_inflight` when it goes, however the query ends.
struct InflightRelease {
  void operator()(std::atomic<int>* counter) const { counter->fetch_sub(1); }
};
using InflightToken = std::unique_ptr<std::atomic<int>, InflightRelease>;

std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{}", static_cast<double>(limit.count()) / 1000.0);
}

std::expected<SystemAnswer, std::string> query_system(std::shared_ptr<SystemProxy> system,
                                                      const std::string& target,
                                                      std::chrono::milliseconds timeout) {
  if (g_inflight.fetch_add(1) >= kMaxInflightQueries) {
    g_inflight.fetch_sub(1);
    return std::unexpected("troppe risoluzioni bloccate, impostazioni di sistema saltate");
  }
  InflightToken token(&g_inflight);
  auto slot = std::make_shared<QuerySlot>();
  try {
    std::thread([system = std::move(system), target, slot, token = std::move(token)] {
      ::pthread_setname_np(::pthread_self(), "proxy-resolve");
      std::expected<SystemAnswer, std::string> answer;
      try {
        answer = system->query(target);
      } catch (...) {
        answer = std::unexpected("errore interno nella lettura del proxy");
      }
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(answer);
      slot->ended = true;
      slot->ready.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("thread non avviato: ") + e.what());
  }
  std::unique_lock lock(slot->mutex);
  if (!slot->ready.wait_for(lock, timeout, [&] { return slot->ended; })) {
    return std::unexpected("tempo scaduto dopo " + seconds_text(timeout) +
                           " s (script PAC o rilevamento automatico lento)");
  }
  if (!slot->answer) return std::unexpected("lettura del proxy interrotta");
  return std::move(*slot->answer);
}

}  // namespace

std::string ProxyMode::cache_word() const {
  switch (kind) {
    case Kind::kAuto:
      return "auto";
    case Kind::kNoProxy:
      return "direct";
    case Kind::kManual:
      return "manual:" + url;
  }
  return {};
}

std::string_view source_name(ProxySource source) {
  switch (source) {
    case ProxySource::kLoopback:
      return "Loopback";
    case ProxySource::kSetting:
      return "Setting";
    case ProxySource::kSystem:
      return "System";
    case ProxySource::kEnvironment:
      return "Environment";
    case ProxySource::kDefault:
      return "Default";
  }
  return {};
}

std::string proxy_uri(const ProxyServer& server) {
  std::string out = server.https ? "https://" : "http://";
  if (server.credentials) out += *server.credentials + "@";
  return out + bracketed(server.host) + ":" + std::to_string(server.port);
}

bool is_usable(const ProxyEntry& entry) { return !std::holds_alternative<UnsupportedRoute>(entry); }

std::string entry_text(const ProxyEntry& entry) {
  if (std::holds_alternative<DirectRoute>(entry)) return "DIRECT";
  if (const auto* unsupported = std::get_if<UnsupportedRoute>(&entry)) {
    return "non supportato: " + unsupported->reason;
  }
  const auto& server = std::get<ProxyServer>(entry);
  std::string out = server.https ? "HTTPS " : "PROXY ";
  out += bracketed(server.host) + ":" + std::to_string(server.port);
  if (server.credentials) out += " (con credenziali)";
  return out;
}

Resolution::Resolution(std::vector<ProxyEntry> entries, ProxySource source,
                       std::vector<std::string> notes)
    : entries(std::move(entries)), source(source), notes(std::move(notes)) {
  if (this->entries.empty()) this->entries.push_back(DirectRoute{});
}

std::string Resolution::summary() const {
  std::vector<std::string> texts;
  for (const ProxyEntry& entry : entries) texts.push_back(entry_text(entry));
  std::string out = std::string(source_name(source)) + ": " + join(texts, "; ");
  if (!notes.empty()) out += " (" + join(notes, "; ") + ")";
  return out;
}

EnvReader process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !base::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
  };
}

ProxyResolver::ProxyResolver(ProxyMode mode)
    : ProxyResolver(std::move(mode), std::chrono::seconds(10), std::make_shared<NoSystemProxy>(),
                    process_env()) {}

ProxyResolver::ProxyResolver(ProxyMode mode, std::chrono::milliseconds timeout,
                             std::shared_ptr<SystemProxy> system, EnvReader env)
    : mode_(std::move(mode)), timeout_(timeout), system_(std::move(system)), env_(std::move(env)) {}

std::optional<std::pair<std::string, std::string>> ProxyResolver::env_var(
    std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names) {
    const auto value = env_(std::string(name));
    if (!value) continue;
    const std::string_view trimmed = base::unicode::trim(*value);
    if (!trimmed.empty()) return std::pair(std::string(name), std::string(trimmed));
  }
  return std::nullopt;
}

Resolution ProxyResolver::resolve(const std::string& target) const {
  if (is_loopback_host(target_host_port(target).first)) {
    return Resolution({DirectRoute{}}, ProxySource::kLoopback, {});
  }
  std::vector<std::string> notes;
  if (mode_.kind == ProxyMode::Kind::kNoProxy) {
    return Resolution({DirectRoute{}}, ProxySource::kSetting, {});
  }
  if (mode_.kind == ProxyMode::Kind::kManual) {
    ProxyEntry entry = parse_env_proxy(mode_.url);
    if (is_usable(entry)) return Resolution({std::move(entry)}, ProxySource::kSetting, {});
    notes.push_back("impostazione esplicita ignorata (" + entry_text(entry) + ")");
  }
  if (auto system = from_system(target, notes)) return std::move(*system);
  const auto url = parse_url(target);
  if (auto env = from_environment(target, url && url->scheme == "https", notes)) {
    return std::move(*env);
  }
  return Resolution({DirectRoute{}}, ProxySource::kDefault, std::move(notes));
}

std::optional<Resolution> ProxyResolver::from_system(const std::string& target,
                                                     std::vector<std::string>& notes) const {
  auto answer = query_system(system_, target, timeout_);
  if (!answer) {
    notes.push_back("sistema: " + answer.error());
    return std::nullopt;
  }
  const auto* listed = std::get_if<std::vector<ProxyEntry>>(&*answer);
  if (listed == nullptr) return std::nullopt;
  std::vector<ProxyEntry> usable;
  for (const ProxyEntry& entry : *listed) {
    if (is_usable(entry)) {
      usable.push_back(entry);
    } else {
      notes.push_back("sistema: voce saltata (" + entry_text(entry) + ")");
    }
  }
  if (!usable.empty()) return Resolution(std::move(usable), ProxySource::kSystem, notes);
  notes.push_back("sistema: nessuna voce utilizzabile");
  return std::nullopt;
}

std::optional<Resolution> ProxyResolver::from_environment(const std::string& target, bool https,
                                                          std::vector<std::string>& notes) const {
  const auto found = https ? env_var({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                                      "HTTP_PROXY", "http_proxy"})
                           : env_var({"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
  if (!found) return std::nullopt;
  const auto& [name, value] = *found;
  if (const auto list = env_var({"NO_PROXY", "no_proxy"});
      list && no_proxy_matches(list->second, target)) {
    notes.push_back("ambiente: destinazione esclusa da NO_PROXY (" + name + " ignorata)");
    return Resolution({DirectRoute{}}, ProxySource::kEnvironment, notes);
  }
  ProxyEntry entry = parse_env_proxy(value);
  if (is_usable(entry)) return Resolution({std::move(entry)}, ProxySource::kEnvironment, notes);
  notes.push_back("ambiente: " + name + " ignorata (" + entry_text(entry) + ")");
  return std::nullopt;
}

ProxyEntry parse_env_proxy(std::string_view text) {
  std::string trimmed(base::unicode::trim(text));
  if (trimmed.find("://") == std::string::npos) trimmed = "http://" + trimmed;
  const auto url = parse_url(trimmed);
  if (!url) return UnsupportedRoute{"indirizzo del proxy non valido"};
  if (url->scheme != "http" && url->scheme != "https")
    return UnsupportedRoute{"schema " + url->scheme};
  if (url->host.empty()) return UnsupportedRoute{"indirizzo del proxy senza host"};
  ProxyServer server{
      .host = strip_brackets(url->host),
      .port = url->effective_port().value_or(80),
      .https = url->scheme == "https",
  };
  if ((url->user && !url->user->empty()) || url->password) {
    server.credentials = url->user.value_or("");
    if (url->password) *server.credentials += ":" + *url->password;
  }
  return server;
}

std::pair<std::string, std::uint16_t> target_host_port(std::string_view target) {
  const auto url = parse_url(target);
  if (!url) return {"", 443};
  std::string host = strip_brackets(url->host);
  while (host.ends_with('.')) host.pop_back();
  std::uint16_t port = 443;
  if (url->port) {
    port = *url->port;
  } else if (url->scheme == "http" || url->scheme == "ws") {
    port = 80;
  } else if (url->scheme == "ftp") {
    port = 21;
  }
  return {ascii_lower(host), port};
}

std::pair<std::string, std::optional<std::uint16_t>> split_rule_port(std::string_view rule) {
  if (rule.starts_with('[')) {
    const auto close = rule.find(']');
    if (close == std::string_view::npos) return {std::string(rule), std::nullopt};
    std::string host(rule.substr(1, close - 1));
    std::optional<std::uint16_t> port;
    if (rule.substr(close + 1).starts_with(':')) port = parse_port(rule.substr(close + 2));
    return {std::move(host), port};
  }
  if (std::count(rule.begin(), rule.end(), ':') == 1) {
    const auto colon = rule.find(':');
    if (const auto port = parse_port(rule.substr(colon + 1))) {
      return {std::string(rule.substr(0, colon)), port};
    }
  }
  return {std::string(rule), std::nullopt};
}

bool no_proxy_matches(std::string_view list, std::string_view target) {
  const auto [host, port] = target_host_port(target);
  std::size_t pos = 0;
  while (pos < list.size()) {
    const auto end = list.find_first_of(", \t\r\n\f\v", pos);
    const std::string_view piece =
        base::unicode::trim(list.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = end == std::string_view::npos ? list.size() : end + 1;
    if (piece.empty()) continue;
    if (piece == "*") return true;
    if (piece.find('/') != std::string_view::npos) {
      if (const auto block = block_matches(piece, host)) {
        if (*block) return true;
        continue;
      }
    }
    if (host_rule_matches(piece, host, port)) return true;
  }
  return false;
}

}  // namespace corvessa::http
