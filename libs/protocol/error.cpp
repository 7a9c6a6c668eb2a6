/*
 * Builds client errors and turns them into the Italian text shown for them. Each factory pairs its
 * kind with the matching detail: an ApiError for kApi, a string for the rest.
 */
#include "protocol/error.h"

#include <utility>

namespace corvessa::protocol {

ClientError ClientError::api(ApiError error) { return {Kind::kApi, std::move(error)}; }

ClientError ClientError::network(std::string text) { return {Kind::kNetwork, std::move(text)}; }

ClientError ClientError::protocol(std::string text) { return {Kind::kProtocol, std::move(text)}; }

ClientError ClientError::keychain(std::string text) { return {Kind::kKeychain, std::move(text)}; }

// Dereferences the detail unchecked, relying on that pairing.
std::string to_string(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::kApi:
      return "errore del server: " + to_string(*error.api_error());
    case ClientError::Kind::kNetwork:
      return "errore di rete: " + *error.text();
    case ClientError::Kind::kProtocol:
      return "protocollo: " + *error.text();
    case ClientError::Kind::kKeychain:
      return "portachiavi non disponibile: " + *error.text();
  }
  // Reached only if the kind is none of the four enumerators.
  return {};
}

}  // namespace corvessa::protocol
