#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvessa::http {

// The user's proxy setting.
struct ProxyMode {
  enum class Kind { kAuto, kNoProxy, kManual };

  Kind kind = Kind::kAuto;
  // The proxy URL as typed, credentials possibly inside (kManual only).
  std::string url;

  static ProxyMode automatic() { return {}; }
  static ProxyMode no_proxy() { return {.kind = Kind::kNoProxy}; }
  static ProxyMode manual(std::string url) {
    return {.kind = Kind::kManual, .url = std::move(url)};
  }

  // "auto", "direct" or "manual:" and the URL; never logged.
  std::string cache_word() const;

  friend bool operator==(const ProxyMode&, const ProxyMode&) = default;
};

// Why a resolution came out as it did.
enum class ProxySource { kLoopback, kSetting, kSystem, kEnvironment, kDefault };

std::string_view source_name(ProxySource source);

struct ProxyServer {
  // Without IPv6 brackets.
  std::string host;
  std::uint16_t port = 0;
  // The proxy itself is spoken to over TLS.
  bool https = false;
  // "user:password" or "user", still percent-encoded.
  std::optional<std::string> credentials;

  friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// The URI handed to libcurl; the only text that carries the credentials.
std::string proxy_uri(const ProxyServer& server);

struct DirectRoute {
  friend bool operator==(const DirectRoute&, const DirectRoute&) = default;
};
struct UnsupportedRoute {
  std::string reason;
  friend bool operator==(const UnsupportedRoute&, const UnsupportedRoute&) = default;
};
using ProxyEntry = std::variant<DirectRoute, ProxyServer, UnsupportedRoute>;

bool is_usable(const ProxyEntry& entry);
// "DIRECT", "PROXY host:port", "HTTPS [v6]:port", with " (con credenziali)"
// when credentials are present, or "non supportato: " and the reason.
std::string entry_text(const ProxyEntry& entry);

// The routes for one target, never empty.
struct Resolution {
  std::vector<ProxyEntry> entries;
  ProxySource source = ProxySource::kDefault;
  std::vector<std::string> notes;

  // An empty list stands for a direct connection.
  Resolution(std::vector<ProxyEntry> entries, ProxySource source, std::vector<std::string> notes);

  // "Environment: PROXY 10.0.0.5:3128", notes in parentheses at the end.
  std::string summary() const;
};

struct SystemNotConfigured {};
using SystemAnswer = std::variant<SystemNotConfigured, std::vector<ProxyEntry>>;

// The operating system's proxy configuration. `query` runs on a thread of its
// own and may block.
class SystemProxy {
 public:
  virtual ~SystemProxy() = default;
  virtual std::expected<SystemAnswer, std::string> query(const std::string& target) = 0;
};

// The desktop's proxy settings are not consulted.
class NoSystemProxy final : public SystemProxy {
 public:
  std::expected<SystemAnswer, std::string> query(const std::string&) override {
    return SystemNotConfigured{};
  }
};

// Reads one environment variable; absent when unset or not UTF-8.
using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
EnvReader process_env();

// Decides the routes for a target: loopback, the setting, the system, the
// proxy variables, then a direct connection. Never fails.
class ProxyResolver {
 public:
  explicit ProxyResolver(ProxyMode mode);
  ProxyResolver(ProxyMode mode, std::chrono::milliseconds timeout,
                std::shared_ptr<SystemProxy> system, EnvReader env);

  const ProxyMode& mode() const { return mode_; }

  // May block up to the system query's time limit.
  Resolution resolve(const std::string& target) const;

  // The first of `names` whose trimmed value is not empty, with that value.
  std::optional<std::pair<std::string, std::string>> env_var(
      std::initializer_list<std::string_view> names) const;

 private:
  std::optional<Resolution> from_system(const std::string& target,
                                        std::vector<std::string>& notes) const;
  std::optional<Resolution> from_environment(const std::string& target, bool https,
                                             std::vector<std::string>& notes) const;

  ProxyMode mode_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<SystemProxy> system_;
  EnvReader env_;
};

// A proxy URL from the setting or the environment: a `ProxyServer` or an
// `UnsupportedRoute`. A URL without "://" is read as http.
ProxyEntry parse_env_proxy(std::string_view text);

// The target's host (brackets and trailing dots removed, ASCII lower case;
// empty without one) and its port (explicit, the scheme's, else 443).
std::pair<std::string, std::uint16_t> target_host_port(std::string_view target);

// "[v6]:port", "host:port" or a bare host (a bare IPv6 address included).
std::pair<std::string, std::optional<std::uint16_t>> split_rule_port(std::string_view rule);

// Whether a NO_PROXY list excludes the target.
bool no_proxy_matches(std::string_view list, std::string_view target);

}  // namespace corvessa::http
