#include "desktop/commands/archive_address.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "service/signin/client_options.h"

namespace corvessa::desktop::commands {
namespace {

using service::ServiceError;
using Kind = ServiceError::Kind;

TEST(NormalizeUrlTest, TrimsDropsTrailingSlashesAndAddsHttps) {
  struct Case {
    std::string_view typed;
    std::string_view normalized;
  };
  const Case cases[] = {
      {"archivio.example.it", "https://archivio.example.it"},
      {"  archivio.example.it/// ", "https://archivio.example.it"},
      // A single path part is no scheme.
      {"archivio.example.it/studio/", "https://archivio.example.it/studio"},
      {"https://archivio.example.it/", "https://archivio.example.it"},
      // A typed scheme stays, whatever it is.
      {"http://archivio.example.it", "http://archivio.example.it"},
      {"ftp://archivio.example.it//", "ftp://archivio.example.it"},
      // No-break space and ideographic space count as white space.
      {"\u00a0archivio.example.it\u3000", "https://archivio.example.it"},
      {"", "https://"},
      {" \t/ ", "https://"},
      {"///", "https://"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_url(c.typed), c.normalized) << c.typed;
}

TEST(ArchiveAddressTest, RefusesWhatNoArchiveCanBe) {
  struct Case {
    std::string_view typed;
    Kind kind;
  };
  const Case cases[] = {
      {"", Kind::kInvalidUrl},
      {"   ", Kind::kInvalidUrl},
      {"https://anna@archivio.example.it", Kind::kInvalidUrl},
      {"https://anna:segreto@archivio.example.it", Kind::kInvalidUrl},
      {"https://:segreto@archivio.example.it", Kind::kInvalidUrl},
      {"http://archivio.example.it", Kind::kInsecureUrl},
      {"ftp://archivio.example.it", Kind::kInsecureUrl},
      // Plain http to this computer only while the sign-in clients allow it.
      {"http://127.0.0.1:8080/archivio", Kind::kInsecureUrl},
  };
  for (const Case& c : cases) {
    auto address = archive_address(c.typed);
    ASSERT_FALSE(address) << c.typed << " gave " << *address;
    EXPECT_EQ(address.error(), ServiceError(c.kind)) << c.typed;
  }
  EXPECT_EQ(archive_address(" archivio.example.it:8443/studio/ "),
            "https://archivio.example.it:8443/studio");
}

TEST(ArchiveAddressTest, PlainHttpReachesOnlyALoopbackTestArchive) {
  service::signin::set_loopback_http_allowed(true);
  EXPECT_EQ(archive_address("http://127.0.0.1:8080/archivio/"), "http://127.0.0.1:8080/archivio");
  EXPECT_EQ(archive_address("http://LOCALHOST:8080"), "http://LOCALHOST:8080");
  EXPECT_EQ(archive_address("http://archivio.example.it").error(),
            ServiceError(Kind::kInsecureUrl));
  EXPECT_EQ(archive_address("http://anna@127.0.0.1:8080").error(), ServiceError(Kind::kInvalidUrl));
  service::signin::set_loopback_http_allowed(false);
}

}  // namespace
}  // namespace corvessa::desktop::commands
