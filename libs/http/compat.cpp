/*
 * Turns the server's error answers into the client's `ApiError` and `ErrorCode`.
 * `parse_error_body` finds the error object, reshapes a copy of it to suit the strict reader, and
 * falls back to picking out single members when that reader refuses. `code_from_status` works from
 * the HTTP status instead, for answers that name no code. Codes that are not recognised become
 * `kUnknown`, and `raw_code` keeps a printable trace of their text.
 */
#include "http/compat.h"

#include "base/json/read.h"

namespace corvessa::http::compat {
namespace {

using base::json::Object;
using base::json::Value;
using protocol::ApiError;
using protocol::ErrorCode;

// A code may also arrive as an object with a single member, whose key is then the code:
// {"invalid_two_factor_code":{}} reads like the plain string. Objects with no member or several
// give `kUnknown`.
ErrorCode reduced_code(const Value* code) {
  if (code == nullptr) return ErrorCode::kUnknown;
  if (const std::string* text = code->as_string()) return code_from_wire(*text);
  if (const Object* object = code->as_object(); object != nullptr && object->size() == 1) {
    return code_from_wire(object->front().first);
  }
  return ErrorCode::kUnknown;
}

void erase_member(Object& object, std::string_view key) {
  std::erase_if(object, [&](const auto& member) { return member.first == key; });
}

}  // namespace

ErrorCode code_from_wire(std::string_view text) {
  return base::json::enum_from_name<ErrorCode>(text).value_or(ErrorCode::kUnknown);
}

std::optional<std::string> raw_code(std::string_view text) {
  std::string kept;
  for (char c : text) {
    // Counts kept characters only; dropped ones use up none of the 64. "a b" gives "ab", as the
    // space lies just below "!".
    if (kept.size() == 64) break;
    if (c >= '!' && c <= '~') kept += c;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<ApiError> parse_error_body(const Value& body) {
  const Value* error = body.find("error");
  if (error == nullptr || error->as_object() == nullptr) {
    if (body.as_object() == nullptr || body.find("code") == nullptr) return std::nullopt;
    error = &body;
  }
  // The edits go into `members`, while `copy` keeps the original for lookups, so pointers found in
  // it stay valid as `members` grows.
  Object members = *error->as_object();
  Value copy(members);
  if (copy.find("current_offset") == nullptr) {
    // Takes over the offset under its other name: {"expected_offset":512} gains
    // "current_offset":512. A current_offset that is present wins, even when it is null.
    if (const Value* expected = copy.find("expected_offset")) {
      members.emplace_back("current_offset", *expected);
    }
  }
  // Any "current" that is not an object is removed, so the strict reader does not meet it.
  if (const Value* current = copy.find("current");
      current != nullptr && current->as_object() == nullptr) {
    erase_member(members, "current");
  }
  if (copy.find("message") == nullptr) members.emplace_back("message", "");
  // Needed for the edits to count: the strict reader and the lookups below all read `copy`.
  copy = Value(std::move(members));

  ApiError result;
  if (auto strict = base::json::read<ApiError>(copy)) {
    result = std::move(*strict);
  } else {
    const Value* message = copy.find("message");
    result.code = reduced_code(copy.find("code"));
    result.message = message != nullptr && message->as_string() ? *message->as_string() : "";
  }
  // Rescues the offset when the strict reader refused the record; negative numbers and text are
  // ignored.
  if (!result.current_offset) {
    if (const Value* offset = copy.find("current_offset"); offset && offset->as_unsigned()) {
      result.current_offset = *offset->as_unsigned();
    }
  }
  // The views point into `copy`, so they must be used before this function returns. The setters
  // below run after a strict read as well as after the fallback.
  const auto text_of = [&](std::string_view key) -> std::optional<std::string_view> {
    const Value* v = copy.find(key);
    if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
    return *v->as_string();
  };
  if (auto url = text_of("url")) result.set_url(url);
  if (auto reason = text_of("reason")) result.set_reason(reason);
  if (auto family = text_of("family")) result.set_family(family);
  if (auto blocked_by = text_of("blocked_by")) result.set_blocked_by(blocked_by);
  if (result.code == ErrorCode::kUnknown) {
    const auto code = text_of("code");
    result.set_raw_code(code ? raw_code(*code) : std::nullopt);
  }
  return result;
}

std::optional<ErrorCode> code_from_status(std::uint16_t status, const Value* body) {
  switch (status) {
    case 400:
      return ErrorCode::kInvalidRequest;
    case 401:
      return ErrorCode::kUnauthenticated;
    case 403:
      return ErrorCode::kForbidden;
    case 404:
      return ErrorCode::kNotFound;
    case 409:
    case 412:
      return ErrorCode::kConflict;
    case 410:
      return ErrorCode::kCursorExpired;
    case 413:
      return ErrorCode::kPayloadTooLarge;
    // Validation errors are keyed by field: {"errors":{"name":["..."]}} gives `kInvalidName`.
    // Other fields, or no body, give `kInvalidRequest`. This is the only status for which the body
    // is read.
    case 422: {
      const Value* errors = body != nullptr ? body->find("errors") : nullptr;
      const bool names_a_name =
          errors != nullptr && errors->as_object() != nullptr &&
          (errors->find("name") != nullptr || errors->find("new_name") != nullptr);
      return names_a_name ? ErrorCode::kInvalidName : ErrorCode::kInvalidRequest;
    }
    case 423:
      return ErrorCode::kReadOnly;
    case 426:
      return ErrorCode::kClientTooOld;
    case 429:
      return ErrorCode::kRateLimited;
    case 502:
    case 503:
    case 504:
      return ErrorCode::kMaintenance;
    case 507:
      return ErrorCode::kQuotaExceeded;
    default:
      // Reached by 5xx statuses without a case of their own, so 500 is `kInternal` while 503 is
      // `kMaintenance`. Statuses such as 200 or 418 give no code.
      if (status >= 500 && status <= 599) return ErrorCode::kInternal;
      return std::nullopt;
  }
}

}  // namespace corvessa::http::compat
