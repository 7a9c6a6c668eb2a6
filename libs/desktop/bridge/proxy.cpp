/*
 * Works out the proxy from the settings and puts it in force, keeping the caller off the keyring
 * where it can. `apply_proxy` first resolves the settings against a dummy backend that only notes
 * being asked. If it was not asked, the answer is complete and applies at once; otherwise the work
 * is handed to `spawn`, which resolves again with time-bounded reads of the real keyring.
 */
#include "desktop/bridge/proxy.h"

#include <expected>
#include <optional>
#include <string>

#include "desktop/bridge/failure_guard.h"
#include "desktop/bridge/spawn.h"
#include "desktop/bridge/start.h"
#include "service/call_within.h"
#include "service/signin/client_options.h"
#include "service/signin/key_backend.h"
#include "service/signin/keychain_token_store.h"

namespace corvessa::desktop::bridge {
namespace {

using service::signin::KeyBackend;
using Got = std::expected<std::optional<std::string>, std::string>;

// Answers reads within the keyring's bound, else as a keyring that failed.
class BoundedReads final : public KeyBackend {
 public:
  explicit BoundedReads(std::shared_ptr<KeyBackend> keyring) : keyring_(std::move(keyring)) {}

  Got get(const std::string& service, const std::string& account) override {
    // The lambda owns copies of all it uses, so a read that outlasts the wait does not depend on
    // this object.
    auto answer = service::call_within(
        service::signin::kKeyringTimeout,
        [keyring = keyring_, service, account] { return keyring->get(service, account); });
    // An empty outer answer means time ran out; the keyring's own errors travel in the inner
    // value.
    if (!answer) return std::unexpected(std::string(service::signin::kKeyringWaiting));
    return std::move(*answer);
  }
  // Resolving a proxy only reads, so writes and removals are refused.
  std::expected<void, std::string> set(const std::string&, const std::string&,
                                       const std::string&) override {
    return std::unexpected(std::string("sola lettura"));
  }
  std::expected<void, std::string> remove(const std::string&, const std::string&) override {
    return std::unexpected(std::string("sola lettura"));
  }

 private:
  std::shared_ptr<KeyBackend> keyring_;
};

// Tells whether it was asked, and answers nothing.
class Untouched final : public KeyBackend {
 public:
  Got get(const std::string&, const std::string&) override {
    asked = true;
    return std::nullopt;
  }
  std::expected<void, std::string> set(const std::string&, const std::string&,
                                       const std::string&) override {
    return std::unexpected(std::string("sola lettura"));
  }
  std::expected<void, std::string> remove(const std::string&, const std::string&) override {
    return std::unexpected(std::string("sola lettura"));
  }

  bool asked = false;
};

}  // namespace

// May block for up to `kKeyringTimeout` on each keyring read.
http::ProxyMode bounded_proxy(const settings::Settings& settings, const App& app) {
  BoundedReads keyring(app.keyring);
  return settings.proxy(keyring);
}

void apply_proxy(const std::shared_ptr<App>& app, bool restart) {
  const settings::Settings settings = settings::load(*app->paths);
  Untouched keyring;
  const http::ProxyMode known = settings.proxy(keyring);
  // Captures by value, since it may run after this function has returned.
  const auto apply = [app, restart, settings](const http::ProxyMode& mode) {
    service::signin::set_proxy_mode(mode);
    // The mode is set first, so that a restarted service begins with it; without a configured
    // account there is nothing to start.
    if (restart && settings.configured()) start_from_settings(app);
  };
  // `known` counts only if no secret was needed: otherwise it was resolved with the password
  // missing.
  if (!keyring.asked) return apply(known);
  const auto task = [app, settings, apply] {
    ignoring_failure([&] { apply(bounded_proxy(settings, *app)); });
  };
  // If no thread could be had, the caller does the work itself and waits for the keyring.
  if (!spawn(task)) task();
}

}  // namespace corvessa::desktop::bridge
