#pragma once

#include <string>
#include <utility>
#include <variant>

#include "protocol/api_error.h"
#include "protocol/error_code.h"

namespace corvessa::protocol {

// The error of every server call: the server's refusal, a request that did
// not complete, an answer that breaks the protocol, or a failing credential
// store. Copies are deep.
class ClientError {
 public:
  enum class Kind { kApi, kNetwork, kProtocol, kKeychain };

  static ClientError api(ApiError error);
  static ClientError network(std::string text);
  static ClientError protocol(std::string text);
  static ClientError keychain(std::string text);

  Kind kind() const { return kind_; }

  // The refusal of a `kApi` error; null for the other kinds.
  const ApiError* api_error() const { return std::get_if<ApiError>(&detail_); }
  ApiError* api_error() { return std::get_if<ApiError>(&detail_); }

  // The text of a `kNetwork`, `kProtocol` or `kKeychain` error; null for `kApi`.
  const std::string* text() const { return std::get_if<std::string>(&detail_); }

  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  ClientError(Kind kind, std::variant<ApiError, std::string> detail)
      : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::variant<ApiError, std::string> detail_;
};

// "errore del server: NotFound: ...", "errore di rete: ...", "protocollo: ..."
// or "portachiavi non disponibile: ...".
std::string to_string(const ClientError& error);

}  // namespace corvessa::protocol
