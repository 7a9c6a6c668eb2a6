#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/entry.h"
#include "protocol/error_code.h"

namespace corvessa::protocol {

namespace json = base::json;

// What the HTTP client learnt about a refusal besides its body. Never read
// from JSON.
struct ErrorOrigin {
  std::optional<std::string> url;
  std::optional<std::uint16_t> http_status;
  // The code text exactly as the server sent it.
  std::optional<std::string> raw_code;
  std::optional<std::string> reason;
  std::optional<std::string> family;
  std::optional<std::string> blocked_by;

  friend bool operator==(const ErrorOrigin&, const ErrorOrigin&) = default;
};

// The new address of an archive that has moved.
struct ArchiveMoved {
  std::string new_base_url;
  // Carried for information only.
  std::optional<std::string> scope;
  std::optional<std::string> kind;
  std::optional<std::string> reason;

  static constexpr std::string_view kName = "ArchiveMoved";
  static constexpr auto kFields =
      json::fields(json::required(&ArchiveMoved::new_base_url, "new_base_url"),
                   json::with_default(&ArchiveMoved::scope, "scope"),
                   json::with_default(&ArchiveMoved::kind, "kind"),
                   json::with_default(&ArchiveMoved::reason, "reason"));

  // `new_base_url` trimmed and without trailing slashes when it is a plain
  // https address of at most 255 bytes; else absent.
  std::optional<std::string> display_url() const;

  friend bool operator==(const ArchiveMoved&, const ArchiveMoved&) = default;
};

// The server's refusal, decoded from its error body.
struct ApiError {
  ErrorCode code = ErrorCode::kUnknown;
  std::string message;
  std::optional<std::uint64_t> retry_after_s;
  // The node as the server currently has it.
  std::optional<Entry> current;
  // The offset the server holds for an upload.
  std::optional<std::uint64_t> current_offset;
  // The oldest client version the server accepts.
  std::optional<std::string> min_version;
  std::optional<ArchiveMoved> moved;
  // Filled only through the setters below.
  std::optional<ErrorOrigin> origin;

  // Read from a parsed error body; a key "origin" is ignored like any unknown
  // key.
  static constexpr std::string_view kName = "ApiError";
  static constexpr auto kFields = json::fields(
      json::required(&ApiError::code, "code"), json::required(&ApiError::message, "message"),
      json::optional(&ApiError::retry_after_s, "retry_after_s"),
      json::optional(&ApiError::current, "current"),
      json::optional(&ApiError::current_offset, "current_offset"),
      json::with_default(&ApiError::min_version, "min_version"),
      json::with_default(&ApiError::moved, "moved"));

  // Each setter creates an empty `origin` first if there is none, then
  // replaces one of its fields (absent makes the field absent).
  void set_url(std::optional<std::string_view> url);
  void set_http_status(std::uint16_t status);
  void set_raw_code(std::optional<std::string_view> raw_code);
  // Visible ASCII only, at most 64 characters.
  void set_reason(std::optional<std::string_view> reason);
  // Without control characters, '"', '<', '>' and guillemets; cut at 40
  // characters, then trimmed.
  void set_family(std::optional<std::string_view> family);
  // Visible ASCII only, at most 100 characters.
  void set_blocked_by(std::optional<std::string_view> blocked_by);

  // The message fit to show: white space collapsed, at most 300 characters
  // plus an ellipsis; absent when empty, a bare status line or HTML.
  std::optional<std::string> server_message() const;

  // The origin's url when it passes `safe_https_url`.
  std::optional<std::string> legal_url() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// The code's display name, ": " and the message, as in "NotFound: ...".
std::string to_string(const ApiError& error);

}  // namespace corvessa::protocol
