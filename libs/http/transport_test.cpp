/*
 * Checks the mapping from TransportError to ClientError with a table of cases, and is_timeout()
 * with a few direct calls. Each row of the table pairs an input with the error expected for it,
 * and one parameterized test runs transport() on the input and compares the two. Fields that a row
 * does not name keep their defaults, so a row without request_sent describes a request that never
 * went out.
 */
#include "http/transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace corvessa::http {
namespace {

using protocol::ClientError;

struct TransportCase {
  TransportError error;
  ClientError expected;
};

// GoogleTest finds this overload through the argument's namespace and prints a row with it, so a
// failing case is known by its libcurl code and message.
void PrintTo(const TransportCase& c, std::ostream* out) {
  *out << "code " << c.error.curl_code << ": " << c.error.message;
}

class TransportMapping : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportMapping, Maps) {
  const TransportCase& c = GetParam();
  // Both sides are compared in printed form, so a row checks just what to_string() writes.
  EXPECT_EQ(protocol::to_string(transport(c.error)), protocol::to_string(c.expected));
}

// Two pairs of rows, CURLE_SEND_ERROR with ENETUNREACH and CURLE_OPERATION_TIMEDOUT, differ in
// request_sent alone and show that this flag decides on "not_sent: ". The 407 row pins the order
// of the tests, since CURLE_COULDNT_CONNECT by itself would give "not_sent: m 407". The kResolve
// row carries ETIMEDOUT, which is not one of the not-sent errnos, so its prefix can come only from
// the kind. CURLE_UNSUPPORTED_PROTOCOL has request_sent false and still gets no prefix: being
// unsent is not enough without a listed cause.
INSTANTIATE_TEST_SUITE_P(
    Failures, TransportMapping,
    ::testing::Values(
        TransportCase{{.curl_code = CURLE_COULDNT_CONNECT, .connect_code = 407, .message = "m 407"},
                      ClientError::network("proxy_auth_required: m 407")},
        TransportCase{{.curl_code = CURLE_PEER_FAILED_VERIFICATION, .message = "cert"},
                      ClientError::protocol("tls: cert")},
        TransportCase{{.curl_code = CURLE_SSL_CONNECT_ERROR, .message = "hs"},
                      ClientError::protocol("tls: hs")},
        TransportCase{
            {.curl_code = CURLE_COULDNT_CONNECT, .os_errno = ECONNREFUSED, .message = "r"},
            ClientError::network("not_sent: r")},
        TransportCase{{.curl_code = CURLE_SEND_ERROR, .os_errno = ENETUNREACH, .message = "u"},
                      ClientError::network("not_sent: u")},
        TransportCase{{.curl_code = CURLE_SEND_ERROR,
                       .os_errno = ENETUNREACH,
                       .request_sent = true,
                       .message = "u"},
                      ClientError::network("u")},
        TransportCase{{.kind = TransportError::Kind::kResolve,
                       .os_errno = ETIMEDOUT,
                       .message = "risoluzione del nome: tempo scaduto"},
                      ClientError::network("not_sent: risoluzione del nome: tempo scaduto")},
        TransportCase{{.curl_code = CURLE_OPERATION_TIMEDOUT, .message = "Timeout was reached"},
                      ClientError::network("not_sent: Timeout was reached")},
        TransportCase{{.curl_code = CURLE_OPERATION_TIMEDOUT,
                       .request_sent = true,
                       .message = "Timeout was reached"},
                      ClientError::network("Timeout was reached")},
        TransportCase{{.curl_code = CURLE_COULDNT_RESOLVE_HOST, .message = "h"},
                      ClientError::network("not_sent: h")},
        TransportCase{{.curl_code = CURLE_COULDNT_CONNECT, .connect_code = 502, .message = "t"},
                      ClientError::network("not_sent: t")},
        TransportCase{{.curl_code = CURLE_URL_MALFORMAT, .message = "bad"},
                      ClientError::protocol("indirizzo: bad")},
        TransportCase{{.curl_code = CURLE_WEIRD_SERVER_REPLY, .request_sent = true, .message = "w"},
                      ClientError::network("protocollo HTTP: w")},
        TransportCase{{.curl_code = CURLE_USE_SSL_FAILED, .message = "x"},
                      ClientError::protocol("insecure: serve https")},
        TransportCase{{.curl_code = CURLE_RECV_ERROR,
                       .os_errno = ECONNRESET,
                       .request_sent = true,
                       .message = "reset"},
                      ClientError::network("reset")},
        TransportCase{{.curl_code = CURLE_TOO_MANY_REDIRECTS, .request_sent = true, .message = "r"},
                      ClientError::network("r")},
        TransportCase{{.curl_code = CURLE_UNSUPPORTED_PROTOCOL, .message = "schema http"},
                      ClientError::network("schema http")}));

TEST(IsTimeout, OnlyNetworkTextsNamingATimeout) {
  EXPECT_TRUE(is_timeout(ClientError::network("Timeout was reached")));
  // The match is not tied to the start of the text, so the prefix does no harm.
  EXPECT_TRUE(is_timeout(ClientError::network("not_sent: connect timeout")));
  // Neither spelling occurs in "timed out", so wording that differs from libcurl's is not
  // recognised.
  EXPECT_FALSE(is_timeout(ClientError::network("timed out")));
  // Has the right word but the wrong kind: the text counts for network errors alone.
  EXPECT_FALSE(is_timeout(ClientError::protocol("timeout")));
}

}  // namespace
}  // namespace corvessa::http
