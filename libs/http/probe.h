#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "protocol/error.h"
#include "protocol/server_info.h"

namespace corvessa::http {

// The verdict of a server probe that found no usable server.
struct ProbeError {
  enum class Kind {
    // This service's web application, without a compatible sync API.
    kNotSupported,
    // The sync API answers in another version, unreadably, or without "tus".
    kTooOld,
    // Nothing here looks like this service.
    kNotArchivio,
    // The server refuses this client.
    kForbidden,
    // A transport failure or another server error, in `error`.
    kClient,
  };

  Kind kind = Kind::kNotArchivio;
  std::optional<protocol::ClientError> error;

  static ProbeError of(Kind kind) { return {.kind = kind}; }
  static ProbeError client(protocol::ClientError error) {
    return {.kind = Kind::kClient, .error = std::move(error)};
  }

  friend bool operator==(const ProbeError&, const ProbeError&) = default;
};

namespace probe {

// What an answer of "server-info" says about the server.
std::expected<protocol::ServerInfo, ProbeError> classify(std::uint16_t status,
                                                         std::string_view body);

// Whether a page carries a mark of this service's web application.
bool looks_like_archivio(std::string_view body);

}  // namespace probe
}  // namespace corvessa::http
