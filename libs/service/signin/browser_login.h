#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/session.h"
#include "protocol/token_store.h"
#include "service/service_error.h"
#include "service/signin/browser_connection.h"
#include "service/signin/browser_page.h"
#include "service/views.h"

namespace corvessa::service::signin {

inline constexpr std::chrono::minutes kBrowserWindow{5};

struct BrowserWaitError {
  enum class Kind { kTimedOut, kCancelled, kDenied };
  Kind kind = Kind::kTimedOut;
  // The error the browser came back with, for `kDenied`.
  std::string error;

  friend bool operator==(const BrowserWaitError&, const BrowserWaitError&) = default;
};

// One sign-in on the archive's own web page: an authorisation code protected
// by a PKCE challenge, returned to a one-shot listener on 127.0.0.1.
class BrowserLogin {
 public:
  // The token store for the credentials of the account with this e-mail.
  using StoreFor = std::function<std::shared_ptr<protocol::TokenStore>(const std::string& email)>;

  static std::expected<std::unique_ptr<BrowserLogin>, ServiceError> start(
      std::string_view server_url, std::string device_name);

  BrowserLogin(const BrowserLogin&) = delete;
  BrowserLogin& operator=(const BrowserLogin&) = delete;
  // Answers a page still pending with `kFailed`.
  ~BrowserLogin();

  // The archive's sign-in page for the system browser.
  const std::string& auth_url() const { return auth_url_; }
  // Setting it, from any thread, ends the wait within about 100 ms.
  std::shared_ptr<std::atomic<bool>> cancel_flag() const { return cancel_; }

  // The one-time code the browser brought back within `kBrowserWindow`.
  std::expected<std::string, BrowserWaitError> wait(const PageTexts& texts);
  std::expected<std::string, BrowserWaitError> wait_for(std::chrono::milliseconds window,
                                                        const PageTexts& texts);

  // Exchanges the code, reads the account and stores the credentials where
  // `store_for` says, then answers the browser with the outcome.
  std::expected<AccountView, ServiceError> complete(const std::string& code,
                                                    const protocol::DeviceInfo& device,
                                                    const StoreFor& store_for);

  // Answers the browser that brought the code, once.
  void finish_page(PageKind kind);

 private:
  struct PendingPage {
    PageTexts texts;
    platform::UniqueFd stream;
    bool italian = false;
  };

  BrowserLogin(std::string verifier, std::string state, std::string device_name,
               std::string server_url, std::string auth_url, platform::UniqueFd listener,
               std::uint16_t port);

  // Takes every connection waiting on the listener; false when the process
  // is out of descriptors.
  bool accept_waiting(std::vector<IncomingRequest>& incoming,
                      std::chrono::steady_clock::time_point now);
  // The code or the browser's error when this request ends the wait.
  std::optional<std::expected<std::string, BrowserWaitError>> handle(platform::UniqueFd stream,
                                                                     const std::string& head,
                                                                     const PageTexts& texts);
  std::expected<AccountView, ServiceError> exchange_and_store(const std::string& code,
                                                              const protocol::DeviceInfo& device,
                                                              const StoreFor& store_for);

  const std::string verifier_;
  const std::string state_;
  const std::string device_name_;
  const std::string server_url_;
  const std::string auth_url_;
  const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex pending_mutex_;
  std::optional<PendingPage> pending_;
  platform::UniqueFd listener_;
  const std::uint16_t port_;
};

}  // namespace corvessa::service::signin
