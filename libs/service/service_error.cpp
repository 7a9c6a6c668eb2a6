/*
 * Translates failures of server calls into ServiceError and writes that as JSON for the UI.
 * ServiceError::from branches on the failure's kind: an API error keeps its structured fields,
 * while network and protocol errors are reduced to a kind by how their text begins. The kind and
 * the filled alternative of the detail variant go together, and to_json relies on that when it
 * asks the accessors which fields to write.
 */
#include "service/service_error.h"

#include <utility>

namespace corvessa::service {
namespace {

namespace json = base::json;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;

ServiceError from_api(ApiError error) {
  // Two codes become kinds of their own, with a single field that is empty when the value is
  // absent; the others share the Server form.
  switch (error.code) {
    case ErrorCode::kClientTooOld:
      return ServiceError::ClientTooOld{std::move(error.min_version).value_or("")};
    case ErrorCode::kArchiveMoved: {
      std::optional<std::string> url = error.moved ? error.moved->display_url() : std::nullopt;
      return ServiceError::ArchiveMoved{std::move(url).value_or("")};
    }
    default:
      break;
  }
  ServiceError::Server server{.code = error.code, .retry_after_s = error.retry_after_s};
  if (error.code == ErrorCode::kLegalAcceptanceRequired) server.url = error.legal_url();
  // A known code is worded by the UI, so the server's message goes along only for an unknown one.
  if (error.code == ErrorCode::kUnknown) server.message = error.server_message();
  if (error.origin) {
    server.raw_code = std::move(error.origin->raw_code);
    server.http_status = error.origin->http_status;
  }
  return server;
}

// The HTTP client starts its texts with these words for the cases the UI
// tells apart; the rest of a text is never passed on.
ServiceError::Kind from_network(std::string_view text) {
  return text.starts_with("proxy_auth_required") ? ServiceError::Kind::kProxyAuthRequired
                                                 : ServiceError::Kind::kNetwork;
}

ServiceError::Kind from_protocol(std::string_view text) {
  // Only the start counts, in lower case: "tls: expired" gives kTls, and a text with none of these
  // beginnings gives kInternal.
  if (text.starts_with("tls")) return ServiceError::Kind::kTls;
  if (text.starts_with("insecure")) return ServiceError::Kind::kInsecureUrl;
  if (text.starts_with("indirizzo")) return ServiceError::Kind::kInvalidUrl;
  return ServiceError::Kind::kInternal;
}

}  // namespace

// Fills the detail that belongs to the kind, so server() is not null for kServer even without
// data. The other kinds keep the monostate.
ServiceError::ServiceError(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::kServer:
      detail_ = Server{};
      break;
    case Kind::kClientTooOld:
      detail_ = ClientTooOld{};
      break;
    case Kind::kArchiveMoved:
      detail_ = ArchiveMoved{};
      break;
    default:
      break;
  }
}

ServiceError ServiceError::from(ClientError error) {
  switch (error.kind()) {
    case ClientError::Kind::kApi:
      // The kind decides which accessor may be dereferenced: api_error() for kApi, text() for the
      // network and protocol kinds.
      return from_api(std::move(*error.api_error()));
    case ClientError::Kind::kNetwork:
      return ServiceError(from_network(*error.text()));
    case ClientError::Kind::kProtocol:
      return ServiceError(from_protocol(*error.text()));
    case ClientError::Kind::kKeychain:
      return ServiceError(Kind::kKeychainUnavailable);
  }
  return ServiceError(Kind::kInternal);
}

json::Value ServiceError::to_json() const {
  json::Object out;
  out.emplace_back("kind", json::to_value(kind_));
  // All three accessors look at the same variant, so at most one branch applies; a TLS error is
  // written as just {"kind":"tls"}.
  if (const Server* s = server()) {
    out.emplace_back("code", json::to_value(s->code));
    out.emplace_back("retry_after_s", json::to_value(s->retry_after_s));
    if (s->url) out.emplace_back("url", *s->url);
    if (s->message) out.emplace_back("message", *s->message);
    if (s->raw_code) out.emplace_back("raw_code", *s->raw_code);
    if (s->http_status) out.emplace_back("http_status", *s->http_status);
  } else if (const ClientTooOld* c = client_too_old()) {
    out.emplace_back("min_version", c->min_version);
  } else if (const ArchiveMoved* a = archive_moved()) {
    out.emplace_back("new_url", a->new_url);
  }
  return out;
}

std::string ServiceError::to_compact_json() const { return json::write_compact(to_json()); }

}  // namespace corvessa::service
