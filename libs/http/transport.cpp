/*
 * Turns the record of a failed request into the ClientError that callers see, and answers yes/no
 * questions about such failures. transport() tests the causes in a fixed order (proxy
 * authentication, own name resolution, TLS, not sent, then the single libcurl code), and the first
 * match picks both the prefix and the error kind. is_unreachable() judges the same record on its
 * own and shares the small predicates with it. is_timeout() comes last in the chain: it sees only
 * the finished ClientError and so depends on the text that transport() kept.
 */
#include "http/transport.h"

#include <curl/curl.h>

#include <cerrno>

namespace corvessa::http {
namespace {

using protocol::ClientError;

bool is_tls_failure(int code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// libcurl codes for a failure of the socket itself, whose errno tells more.
bool is_io_failure(const TransportError& error) {
  return error.kind == TransportError::Kind::kResolve || error.curl_code == CURLE_COULDNT_CONNECT ||
         error.curl_code == CURLE_SEND_ERROR || error.curl_code == CURLE_RECV_ERROR;
}

// Errnos that rule out an established connection. ECONNRESET, ECONNABORTED and ETIMEDOUT are left
// out because a connection already in use can raise them too.
bool is_not_sent_errno(int e) {
  return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH || e == EADDRNOTAVAIL ||
         e == ENETDOWN;
}

bool is_unreachable_errno(int e) {
  return e == ECONNREFUSED || e == ECONNRESET || e == EHOSTUNREACH || e == ENETUNREACH ||
         e == ECONNABORTED || e == ETIMEDOUT;
}

// A connect_code of 0 (no CONNECT answer) or 200 does not count; 502 does.
bool tunnel_failed(const TransportError& error) {
  return error.curl_code == CURLE_PROXY || error.connect_code >= 300;
}

bool connection_never_made(const TransportError& error) {
  return error.curl_code == CURLE_COULDNT_RESOLVE_HOST ||
         error.curl_code == CURLE_COULDNT_RESOLVE_PROXY ||
         error.curl_code == CURLE_COULDNT_CONNECT || tunnel_failed(error);
}

}  // namespace

// The text is searched only once the tunnel is known to have failed, so a " 407" in some other
// error's message is not taken for the proxy's answer.
bool is_proxy_auth_refusal(const TransportError& error) {
  return error.connect_code == 407 ||
         (tunnel_failed(error) && error.message.find(" 407") != std::string::npos);
}

ClientError transport(const TransportError& error) {
  const std::string& text = error.message;
  if (is_proxy_auth_refusal(error)) return ClientError::network("proxy_auth_required: " + text);
  // Decided by the kind alone, before curl_code is looked at: even an os_errno of ETIMEDOUT gives
  // "not_sent: " here.
  if (error.kind == TransportError::Kind::kResolve)
    return ClientError::network("not_sent: " + text);
  // Must precede the unsent test, so that a failed handshake stays a protocol error although
  // nothing was sent.
  if (is_tls_failure(error.curl_code)) return ClientError::protocol("tls: " + text);
  // Only a request that never went out may be called unsent: a renewal that
  // did go out may have used up its refresh token.
  if (!error.request_sent &&
      ((is_io_failure(error) && is_not_sent_errno(error.os_errno)) ||
       error.curl_code == CURLE_OPERATION_TIMEDOUT || connection_never_made(error))) {
    return ClientError::network("not_sent: " + text);
  }
  switch (error.curl_code) {
    case CURLE_URL_MALFORMAT:
      return ClientError::protocol("indirizzo: " + text);
    // A request the agent would not send as built.
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ClientError::protocol(text);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return ClientError::network("protocollo HTTP: " + text);
    case CURLE_USE_SSL_FAILED:
      return ClientError::protocol("insecure: serve https");
    // Also takes requests that did go out: CURLE_SEND_ERROR with ENETUNREACH and request_sent set
    // ends here, without a prefix.
    default:
      return ClientError::network(text);
  }
}

bool is_unreachable(const TransportError& error) {
  // Has to come first: a connect_code of 407 also counts as a failed tunnel and would make the
  // last line return true.
  if (is_proxy_auth_refusal(error)) return false;
  // request_sent plays no part here: CURLE_RECV_ERROR with ECONNRESET counts even after the
  // request went out. A kResolve error returns true only through this line.
  if (is_io_failure(error) && is_unreachable_errno(error.os_errno)) return true;
  if (error.kind == TransportError::Kind::kResolve) return false;
  // Once the request is out, a timeout may just mean a slow server and says nothing about the
  // route.
  if (error.curl_code == CURLE_OPERATION_TIMEDOUT) return !error.request_sent;
  return connection_never_made(error);
}

// The word may stand anywhere in the text, so a prefix does not hide it: "not_sent: Timeout was
// reached" matches.
bool is_timeout(const protocol::ClientError& error) {
  const std::string* text = error.text();
  return error.kind() == protocol::ClientError::Kind::kNetwork && text != nullptr &&
         (text->find("timeout") != std::string::npos || text->find("Timeout") != std::string::npos);
}

}  // namespace corvessa::http
