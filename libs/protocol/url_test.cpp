/*
 * Checks safe_https_url against a table of accepted and refused addresses, then at the edges of
 * its length limit. An accepted address comes back trimmed, a refused one as std::nullopt.
 */
#include "protocol/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvessa::protocol {
namespace {

// An address of exactly `bytes` bytes.
std::string url_of_length(std::size_t bytes) {
  // The base address is 20 bytes long, so bytes must be at least 20; a smaller number would wrap
  // the unsigned subtraction below.
  std::string url = "https://example.com/";
  url.append(bytes - url.size(), 'a');
  return url;
}

TEST(SafeHttpsUrl, AcceptsAndRefuses) {
  struct Row {
    std::string input;
    std::optional<std::string> expected;
  };
  // Some literals are split after a hex escape because the escape takes in each hex digit that
  // follows: without the split, the letter a or b would become part of it.
  const Row rows[] = {
      {" \t https://example.com/a/b?q=1#frag \n", "https://example.com/a/b?q=1#frag"},
      {"https://example.com", "https://example.com"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://[2001:db8::1]:443/", "https://[2001:db8::1]:443/"},
      {"https://example.com/caff\xC3\xA8", "https://example.com/caff\xC3\xA8"},
      {"https://example.com?x", "https://example.com?x"},
      {"HTTPS://example.com", std::nullopt},
      {"http://example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://?q", std::nullopt},
      {"https://#f", std::nullopt},
      {"https://user@example.com/", std::nullopt},
      {"https://user:pw@example.com", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/a\xC2\xA0"
       "b",
       std::nullopt},  // no-break space
      {"https://example.com/a\tb", std::nullopt},
      {"https://example.com/\x7F"
       "a",
       std::nullopt},
      {"https://example.com/\xC2\x85"
       "a",
       std::nullopt},  // C1 control, NEL
      {"https://caff\xC3\xA8.example/", std::nullopt},
      {"https://ex_ample.com/", std::nullopt},
      {"https://example.com/\xFF", std::nullopt},  // ill-formed UTF-8
      {"javascript:alert(1)//https://example.com", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(safe_https_url(row.input), row.expected) << row.input;
  }
}

TEST(SafeHttpsUrl, LengthLimitIsCountedInBytesAfterTrimming) {
  EXPECT_EQ(safe_https_url(url_of_length(1024)), url_of_length(1024));
  EXPECT_EQ(safe_https_url(url_of_length(1025)), std::nullopt);
  // The input is 1028 bytes long but passes, since the four spaces go before the length is
  // measured.
  EXPECT_EQ(safe_https_url("  " + url_of_length(1024) + "  "), url_of_length(1024));
  // Two-byte characters in the path: 1023 bytes pass, 1025 do not.
  std::string wide = "https://example.com/";
  while (wide.size() + 2 <= 1023) wide += "\xC3\xA8";
  // The loop stops at 20 + 2 * 501 = 1022 bytes, so one more letter gives 1023. Another two-byte
  // character makes 1025 bytes but only 523 characters, which a limit counted in characters would
  // let through.
  if (wide.size() < 1023) wide += 'a';
  ASSERT_EQ(wide.size(), 1023u);
  EXPECT_TRUE(safe_https_url(wide));
  EXPECT_FALSE(safe_https_url(wide + "\xC3\xA8"));
}

}  // namespace
}  // namespace corvessa::protocol
