/*
 * Checks how an archive address is normalised into the API base and how path segments are appended
 * to it. A table of addresses drives one parameterised test, which compares either the resulting
 * base or the text of the refusal. Two plain tests then cover the encoding of segments and the
 * segments that are refused.
 */
#include "http/address.h"

#include <gtest/gtest.h>

namespace corvessa::http {
namespace {

struct BaseCase {
  std::string address;
  bool loopback_http;
  // The base, or the error text.
  std::string result;
};

// GoogleTest finds this by argument-dependent lookup and prints the address for a failing case
// instead of a dump of its bytes.
void PrintTo(const BaseCase& c, std::ostream* out) { *out << c.address; }

class ApiBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ApiBase, BuildsOrRefuses) {
  const BaseCase& c = GetParam();
  ClientOptions options = ClientOptions::make("1", "Linux", "it");
  options.allow_loopback_http = c.loopback_http;
  const auto base = api_base(c.address, options);
  if (base) {
    EXPECT_EQ(*base, c.result);
  } else {
    EXPECT_EQ(base.error().kind(), protocol::ClientError::Kind::kProtocol);
    EXPECT_EQ(*base.error().text(), c.result);
  }
}

// The first case trims blanks, lower-cases the host, keeps port 8443 and drops query and fragment;
// the third loses the default port 443 and both trailing slashes.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ApiBase,
    ::testing::Values(
        BaseCase{"  https://Archivio.Example:8443/archivio/?q=1#frag  ", false,
                 "https://archivio.example:8443/archivio/api/sync/v1"},
        BaseCase{"https://archivio.example", false, "https://archivio.example/api/sync/v1"},
        BaseCase{"https://archivio.example:443//", false, "https://archivio.example/api/sync/v1"},
        BaseCase{"http://localhost:8080/", true, "http://localhost:8080/api/sync/v1"},
        BaseCase{"http://127.0.0.1:9/x", true, "http://127.0.0.1:9/x/api/sync/v1"},
        BaseCase{"http://localhost:8080/", false, "insecure: serve https"},
        BaseCase{"http://192.168.1.10/", true, "insecure: serve https"},
        BaseCase{"http://archivio.example/", true, "insecure: serve https"},
        BaseCase{"ftp://archivio.example/", false, "insecure: serve https"},
        BaseCase{"https://anna@archivio.example/", false, "indirizzo non valido"},
        BaseCase{"https://:pw@archivio.example/", false, "indirizzo non valido"},
        BaseCase{"archivio example", false, "indirizzo non valido"},
        BaseCase{"", false, "indirizzo non valido"}));

TEST(Endpoint, AppendsEncodedSegments) {
  EXPECT_EQ(endpoint("https://a.example/api/sync/v1", {"workspaces", "42", "tree"}),
            "https://a.example/api/sync/v1/workspaces/42/tree");
  EXPECT_EQ(endpoint("https://a.example/api/sync/v1/", {"nodes"}),
            "https://a.example/api/sync/v1/nodes");
  // A slash inside a segment becomes %2F and so cannot start a new one; the two UTF-8 bytes are
  // encoded one by one.
  EXPECT_EQ(endpoint("https://a.example/b", {"a/b?c#d%e f", "\xC3\xA8", "..."}),
            "https://a.example/b/a%2Fb%3Fc%23d%25e%20f/%C3%A8/...");
}

TEST(Endpoint, RefusesSegmentsThatLeaveTheScope) {
  for (const char* segment : {"", ".", ".."}) {
    const auto url = endpoint("https://a.example/api/sync/v1", {"workspaces", segment, "tree"});
    ASSERT_FALSE(url) << segment;
    EXPECT_EQ(url.error().kind(), protocol::ClientError::Kind::kProtocol);
    EXPECT_TRUE(url.error().text()->starts_with("segmento di percorso non valido: "));
  }
}

}  // namespace
}  // namespace corvessa::http
