/*
 * Turns an unsuccessful response into one `ClientError` and reads header values strictly.
 * `api_error` settles on a code first, then fills in from the headers what the body left out, and
 * adds the status last; `api_error_from` takes the shorter path through `from_body_or_status`. The
 * number readers build on each other: `header_u64` filters with `visible_header`, and
 * `decimal_u64` trims before `digits_u64` checks each digit.
 */
#include "http/answers.h"

#include "base/unicode.h"
#include "http/compat.h"

namespace corvessa::http {
namespace {

using base::json::Value;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;

ClientError non_conforming(std::uint16_t status) {
  return ClientError::protocol("risposta " + std::to_string(status) + " non conforme");
}

// The error body's refusal, else the status's; no code is no `ApiError`.
std::optional<ApiError> from_body_or_status(std::uint16_t status,
                                            const std::optional<Value>& body) {
  if (body) {
    if (auto error = compat::parse_error_body(*body)) return error;
  }
  // The status alone may not decide, so the body goes along: a 422 whose "errors" object names
  // "new_name" gives `kInvalidName`, while one with a list there gives `kInvalidRequest`.
  const auto code = compat::code_from_status(status, body ? &*body : nullptr);
  if (!code) return std::nullopt;
  return ApiError{.code = *code, .message = "HTTP " + std::to_string(status)};
}

// The parser's fault is dropped: a body that is not JSON counts as no body, so "not json" with a
// 500 still ends as `kInternal`.
std::optional<Value> parsed(std::string_view bytes) {
  auto value = base::json::parse(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<std::string_view> visible_header(const Response& response, std::string_view name) {
  const std::string* value = response.header(name);
  if (value == nullptr) return std::nullopt;
  for (char c : *value) {
    // Bytes from 0x80 up are refused whether `char` is signed (they are negative, so below 0x20)
    // or unsigned (above 0x7E). One such byte rejects the whole value.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  // The view points into the response's own header, so the response must outlive it.
  return std::string_view(*value);
}

std::optional<std::uint64_t> digits_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. At
    // 1844674407370955161 a next digit 5 gives the limit 1844674407370955161 and passes; a 6 gives
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> decimal_u64(std::string_view text) {
  text = base::unicode::trim(text);
  // One sign is dropped, after trimming; "+" alone leaves an empty text and "++7" a non-digit,
  // both absent.
  if (text.starts_with('+')) text.remove_prefix(1);
  return digits_u64(text);
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

std::optional<std::uint64_t> header_u64(const Response& response, std::string_view name) {
  const auto value = visible_header(response, name);
  if (!value) return std::nullopt;
  return decimal_u64(*value);
}

ClientError api_error(const Response& response) {
  const auto retry_after = header_u64(response, "Retry-After");
  std::optional<std::string> min_version;
  if (auto value = visible_header(response, "X-Min-Client-Version")) {
    if (auto trimmed = base::unicode::trim(*value); !trimmed.empty())
      min_version = std::string(trimmed);
  }
  const auto error_code = visible_header(response, "X-Error-Code");
  const std::optional<Value> body = response.body_error ? std::nullopt : parsed(response.body);

  std::optional<ApiError> error;
  if (body) error = compat::parse_error_body(*body);
  if (!error && error_code) {
    error = ApiError{.code = compat::code_from_wire(*error_code)};
    // The raw text is kept just for a code this client does not know, so that it can still be
    // shown or logged.
    if (error->code == ErrorCode::kUnknown) error->set_raw_code(compat::raw_code(*error_code));
  }
  if (!error) error = from_body_or_status(response.status, body);
  if (!error) return non_conforming(response.status);

  if (!error->retry_after_s) error->retry_after_s = retry_after;
  error->set_http_status(response.status);
  // An empty version in the body counts as missing; with other codes the header is ignored.
  if (error->code == ErrorCode::kClientTooOld &&
      (!error->min_version || error->min_version->empty())) {
    error->min_version = min_version;
  }
  return ClientError::api(std::move(*error));
}

ClientError api_error_from(std::uint16_t status, std::string_view bytes) {
  auto error = from_body_or_status(status, parsed(bytes));
  if (!error) return non_conforming(status);
  error->set_http_status(status);
  return ClientError::api(std::move(*error));
}

}  // namespace corvessa::http
