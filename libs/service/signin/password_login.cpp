#include "service/signin/password_login.h"

#include <optional>
#include <utility>

#include "base/json/json.h"
#include "http/auth.h"
#include "service/signin/account_view.h"
#include "service/signin/client_options.h"
#include "service/signin/map_err.h"
#include "service/signin/save_checked.h"

namespace corvessa::service::signin {
namespace {

namespace json = base::json;
using protocol::StoredCredentials;

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

std::expected<AccountView, ServiceError> store_and_read(
    std::string_view url, const std::string& email, const protocol::TokenPair& tokens,
    std::shared_ptr<protocol::TokenStore> store) {
  if (auto saved =
          save_checked(*store, StoredCredentials::from_tokens(std::string(url), email, tokens));
      !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return account_view(url, std::move(store));
}

}  // namespace

json::Value LoginOutcome::to_json() const {
  json::Object out;
  if (const AccountView* account = logged_in()) {
    out.emplace_back("result", "logged_in");
    out.emplace_back("account", json::to_value(*account));
  } else if (const TwoFactorRequired* challenge = two_factor()) {
    out.emplace_back("result", "two_factor_required");
    out.emplace_back("challenge_id", challenge->challenge_id);
    out.emplace_back("methods", json::to_value(challenge->methods));
  }
  return out;
}

std::expected<LoginOutcome, ServiceError> login(std::string_view url, const std::string& email,
                                                protocol::Secret password,
                                                const protocol::DeviceInfo& device,
                                                std::shared_ptr<protocol::TokenStore> store) {
  auto auth = http::HttpAuth::create(url, login_client_options(device));
  if (!auth) return std::unexpected(ServiceError::from(std::move(auth.error())));
  auto answer = (*auth)->login(
      protocol::LoginRequest{.email = email, .password = std::move(password), .device = device});
  if (!answer) return std::unexpected(map_err(url, std::move(answer.error())));
  if (const protocol::TwoFactorChallenge* challenge = answer->challenge()) {
    return LoginOutcome{LoginOutcome::TwoFactorRequired{.challenge_id = challenge->challenge_id,
                                                        .methods = challenge->methods}};
  }
  auto account = store_and_read(url, email, *answer->tokens(), std::move(store));
  if (!account) return std::unexpected(std::move(account.error()));
  return LoginOutcome{std::move(*account)};
}

std::expected<AccountView, ServiceError> verify_two_factor(
    std::string_view url, const std::string& email, std::string challenge_id,
    protocol::TwoFactorMethod method, protocol::Secret code,
    std::shared_ptr<protocol::TokenStore> store) {
  auto auth = http::HttpAuth::create(url, login_client_options(std::nullopt));
  if (!auth) return std::unexpected(ServiceError::from(std::move(auth.error())));
  auto tokens = (*auth)->verify_two_factor(protocol::TwoFactorRequest{
      .challenge_id = std::move(challenge_id), .method = method, .code = std::move(code)});
  if (!tokens) return std::unexpected(map_err(url, std::move(tokens.error())));
  return store_and_read(url, email, *tokens, std::move(store));
}

std::expected<AccountView, ServiceError> resume_login(std::string_view url,
                                                      std::shared_ptr<protocol::TokenStore> store) {
  const std::optional<StoredCredentials> stored = store->load();
  if (!stored || without_trailing_slashes(stored->server_url) != without_trailing_slashes(url)) {
    return std::unexpected(ServiceError(ServiceError::Kind::kLoginRequired));
  }
  return account_view(url, std::move(store));
}

}  // namespace corvessa::service::signin
