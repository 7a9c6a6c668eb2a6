/*
 * Reads a sign-in answer in two steps: the tag "result" picks a struct, then the other fields are
 * read into it, and an error from that second read is passed on.
 */
#include "protocol/session.h"

#include <utility>

namespace corvessa::protocol {
namespace {

using base::json::Error;
using base::json::Value;

// The position is the variant index that from_json tests: 0 must stay the entry for TokenPair.
constexpr std::array<std::string_view, 2> kVariants{"tokens", "two_factor_required"};

template <class Variant>
std::expected<LoginResponse, Error> response(std::expected<Variant, Error> variant) {
  if (!variant) return std::unexpected(std::move(variant.error()));
  return LoginResponse{std::move(*variant)};
}

}  // namespace

std::expected<LoginResponse, Error> LoginResponse::from_json(const Value& v) {
  return base::json::read_tagged(
      v, "result", kVariants, "enum LoginResponse", [](std::size_t variant, const Value& fields) {
        return variant == 0 ? response(base::json::read<TokenPair>(fields))
                            : response(base::json::read<TwoFactorChallenge>(fields));
      });
}

}  // namespace corvessa::protocol
