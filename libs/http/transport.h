#pragma once

#include "http/transport_error.h"
#include "protocol/error.h"

namespace corvessa::http {

// The error for the caller, its text starting with the prefix later layers
// look for: "proxy_auth_required: ", "tls: ", "not_sent: " (the request
// cannot have reached the server), "indirizzo: ", "protocollo HTTP: ".
protocol::ClientError transport(const TransportError& error);

// The proxy refused the tunnel asking for authentication.
bool is_proxy_auth_refusal(const TransportError& error);

// The route itself could not be reached, so another one may do better.
bool is_unreachable(const TransportError& error);

// A `kNetwork` error whose text contains "timeout" or "Timeout".
bool is_timeout(const protocol::ClientError& error);

}  // namespace corvessa::http
