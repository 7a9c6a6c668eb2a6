#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/parse.h"
#include "base/json/read.h"
#include "http/request.h"
#include "protocol/error.h"

namespace corvessa::http {

// The error of an unsuccessful answer: the error body when there is one,
// else the "X-Error-Code" header, else the status; "risposta N non conforme"
// when none of them names a code.
protocol::ClientError api_error(const Response& response);

// The same from a status and a body already read, without headers.
protocol::ClientError api_error_from(std::uint16_t status, std::string_view body);

// A header's value, used only when it is visible ASCII (tabs allowed).
std::optional<std::string_view> visible_header(const Response& response, std::string_view name);

// Decimal digits only; absent when empty, for anything else or on overflow.
std::optional<std::uint64_t> digits_u64(std::string_view text);

// A decimal number with an optional leading '+', white space around it
// ignored; absent for anything else or on overflow.
std::optional<std::uint64_t> decimal_u64(std::string_view text);

// A header holding a decimal number (an optional leading '+'); absent for
// anything else.
std::optional<std::uint64_t> header_u64(const Response& response, std::string_view name);

bool is_success(std::uint16_t status);

// `T` read from a successful JSON answer; any reading failure is "json: "
// and the fault.
template <class T>
std::expected<T, protocol::ClientError> ok_json(const Response& response) {
  if (!is_success(response.status)) return std::unexpected(api_error(response));
  if (response.body_error) {
    return std::unexpected(protocol::ClientError::protocol("json: " + *response.body_error));
  }
  std::expected<T, base::json::Error> value;
  if constexpr (std::is_same_v<T, base::json::Value>) {
    value = base::json::parse(response.body);
  } else {
    value = base::json::read_text<T>(response.body);
  }
  if (!value)
    return std::unexpected(protocol::ClientError::protocol("json: " + value.error().message));
  return std::move(*value);
}

}  // namespace corvessa::http
