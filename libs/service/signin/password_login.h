#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/value.h"
#include "protocol/secret.h"
#include "protocol/session.h"
#include "protocol/token_store.h"
#include "service/service_error.h"
#include "service/views.h"

// Sign-in with e-mail and password, its second factor, and the resumption of
// a sign-in kept in the keyring. Each call builds its own client.
namespace corvessa::service::signin {

struct LoginOutcome {
  struct TwoFactorRequired {
    std::string challenge_id;
    std::vector<protocol::TwoFactorMethod> methods;
    friend bool operator==(const TwoFactorRequired&, const TwoFactorRequired&) = default;
  };

  std::variant<AccountView, TwoFactorRequired> value;

  const AccountView* logged_in() const { return std::get_if<AccountView>(&value); }
  const TwoFactorRequired* two_factor() const { return std::get_if<TwoFactorRequired>(&value); }

  // {"result":"logged_in","account":...} or
  // {"result":"two_factor_required","challenge_id":...,"methods":[...]}.
  base::json::Value to_json() const;

  friend bool operator==(const LoginOutcome&, const LoginOutcome&) = default;
};

// Signs in; tokens are stored through `store`, a second-factor challenge is
// handed back without storing anything.
std::expected<LoginOutcome, ServiceError> login(std::string_view url, const std::string& email,
                                                protocol::Secret password,
                                                const protocol::DeviceInfo& device,
                                                std::shared_ptr<protocol::TokenStore> store);

std::expected<AccountView, ServiceError> verify_two_factor(
    std::string_view url, const std::string& email, std::string challenge_id,
    protocol::TwoFactorMethod method, protocol::Secret code,
    std::shared_ptr<protocol::TokenStore> store);

// The account of the credentials stored for `url`; "login_required" when
// there are none or they belong to another server.
std::expected<AccountView, ServiceError> resume_login(std::string_view url,
                                                      std::shared_ptr<protocol::TokenStore> store);

}  // namespace corvessa::service::signin
