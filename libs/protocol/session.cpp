#include "protocol/session.h"

#include <utility>

namespace corvessa::protocol {
namespace {

using base::json::Error;
using base::json::Object;
using base::json::to_value;
using base::json::Value;

constexpr std::array<std::string_view, 2> kVariants{"tokens", "two_factor_required"};

template <class Variant>
std::expected<LoginResponse, Error> response(std::expected<Variant, Error> variant) {
  if (!variant) return std::unexpected(std::move(variant.error()));
  return LoginResponse{std::move(*variant)};
}

}  // namespace

Value DeviceInfo::to_json() const {
  return Object{
      {"device_id", device_id},
      {"name", name},
      {"os", to_value(os)},
      {"os_version", os_version},
      {"client_version", client_version},
  };
}

Value LoginRequest::to_json() const {
  return Object{
      {"email", email},
      {"password", to_value(password)},
      {"device", device.to_json()},
  };
}

Value TwoFactorRequest::to_json() const {
  return Object{
      {"challenge_id", challenge_id},
      {"method", to_value(method)},
      {"code", to_value(code)},
  };
}

Value BrowserLoginExchange::to_json() const {
  Object body{
      {"code", to_value(code)},
      {"code_verifier", to_value(code_verifier)},
      {"device_name", device_name},
  };
  if (device) body.emplace_back("device", device->to_json());
  return body;
}

Value RefreshRequest::to_json() const { return Object{{"refresh_token", to_value(refresh_token)}}; }

std::expected<TokenPair, Error> TokenPair::from_json(const Value& v) {
  base::json::RecordReader r(v, "TokenPair", kKeys);
  TokenPair pair{
      .access_token = r.required<Secret>("access_token"),
      .access_expires_in_s = r.required<std::uint64_t>("access_expires_in_s"),
      .refresh_token = r.required<Secret>("refresh_token"),
      .device_id = r.required<std::string>("device_id"),
      .refresh_expires_in_s =
          r.or_default<std::optional<std::uint64_t>>("refresh_expires_in_s", std::nullopt),
  };
  return r.finish(std::move(pair));
}

std::expected<TwoFactorChallenge, Error> TwoFactorChallenge::from_json(const Value& v) {
  base::json::RecordReader r(v, "TwoFactorChallenge", kKeys);
  TwoFactorChallenge challenge{
      .challenge_id = r.required<std::string>("challenge_id"),
      .methods = r.required<std::vector<TwoFactorMethod>>("methods"),
      .expires_in_s = r.required<std::uint64_t>("expires_in_s"),
  };
  return r.finish(std::move(challenge));
}

std::expected<LoginResponse, Error> LoginResponse::from_json(const Value& v) {
  return base::json::read_tagged(
      v, "result", kVariants, "enum LoginResponse", [](std::size_t variant, const Value& fields) {
        return variant == 0 ? response(TokenPair::from_json(fields))
                            : response(TwoFactorChallenge::from_json(fields));
      });
}

}  // namespace corvessa::protocol
