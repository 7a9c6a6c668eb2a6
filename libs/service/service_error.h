#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json.h"
#include "protocol/error.h"
#include "protocol/error_code.h"

namespace corvessa::service {

// The one error the service, the sign-in and the local-state functions hand
// to the desktop layer and on to the web UI. It carries a kind and, for three
// kinds, a few fields, but no text of its own: the UI words it from its
// catalogue, and only texts that came from the server travel with it.
class ServiceError {
 public:
  enum class Kind {
    kInvalidUrl,
    kInsecureUrl,
    kTls,
    kNetwork,
    kServerNotResponding,
    kServer,
    kClientTooOld,
    kArchiveMoved,
    kServerNotSupported,
    kServerTooOld,
    kNotArchivio,
    kFolderNotEmpty,
    kServerForbidden,
    kKeychain,
    kLocalFolder,
    kProxyAuthRequired,
    kFolderInUse,
    kFolderUnknownOwner,
    kAlreadyRunning,
    kLoginRequired,
    kKeychainUnavailable,
    kBrowserLoginTimeout,
    kBrowserLoginCancelled,
    kBrowserLoginFailed,
    kInternal,
  };

  // The server answered with an error.
  struct Server {
    protocol::ErrorCode code = protocol::ErrorCode::kUnknown;
    std::optional<std::uint64_t> retry_after_s;
    // The page where the terms are accepted, for "legal_acceptance_required".
    std::optional<std::string> url;
    // The server's message made fit to show, only for a code not known here.
    std::optional<std::string> message;
    std::optional<std::string> raw_code;
    std::optional<std::uint16_t> http_status;

    friend bool operator==(const Server&, const Server&) = default;
  };
  // Empty when the server did not say.
  struct ClientTooOld {
    std::string min_version;
    friend bool operator==(const ClientTooOld&, const ClientTooOld&) = default;
  };
  // Empty when there is no address fit to show.
  struct ArchiveMoved {
    std::string new_url;
    friend bool operator==(const ArchiveMoved&, const ArchiveMoved&) = default;
  };

  // A kind with fields gets them empty.
  explicit ServiceError(Kind kind);
  ServiceError(Server server) : kind_(Kind::kServer), detail_(std::move(server)) {}
  ServiceError(ClientTooOld detail) : kind_(Kind::kClientTooOld), detail_(std::move(detail)) {}
  ServiceError(ArchiveMoved detail) : kind_(Kind::kArchiveMoved), detail_(std::move(detail)) {}

  // The one mapping of a server call's failure that every layer uses.
  static ServiceError from(protocol::ClientError error);

  Kind kind() const { return kind_; }
  const Server* server() const { return std::get_if<Server>(&detail_); }
  const ClientTooOld* client_too_old() const { return std::get_if<ClientTooOld>(&detail_); }
  const ArchiveMoved* archive_moved() const { return std::get_if<ArchiveMoved>(&detail_); }

  // {"kind":...} and the kind's fields; of a server error "retry_after_s"
  // is always written, the other optional fields only when present.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

  friend bool operator==(const ServiceError&, const ServiceError&) = default;

 private:
  Kind kind_;
  std::variant<std::monostate, Server, ClientTooOld, ArchiveMoved> detail_;
};

}  // namespace corvessa::service

namespace corvessa::base::json {

template <>
struct EnumTraits<service::ServiceError::Kind> {
  static constexpr std::array<std::string_view, 25> names{
      "invalid_url",
      "insecure_url",
      "tls",
      "network",
      "server_not_responding",
      "server",
      "client_too_old",
      "archive_moved",
      "server_not_supported",
      "server_too_old",
      "not_archivio",
      "folder_not_empty",
      "server_forbidden",
      "keychain",
      "local_folder",
      "proxy_auth_required",
      "folder_in_use",
      "folder_unknown_owner",
      "already_running",
      "login_required",
      "keychain_unavailable",
      "browser_login_timeout",
      "browser_login_cancelled",
      "browser_login_failed",
      "internal",
  };
};

}  // namespace corvessa::base::json
