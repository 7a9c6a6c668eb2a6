/*
 * Checks the challenge against a published example and the form and freshness of random tokens.
 */
#include "service/signin/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace corvessa::service::signin::pkce {
namespace {

TEST(PkceTest, TheChallengeOfTheStandardsExampleVerifier) {
  // RFC 7636, Appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, TokensAreFreshUrlSafeAndUnpadded) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    const std::string token = random_token();
    // 32 bytes are 256 bits; at 6 bits a character that takes 42 full characters and one partial,
    // so 43.
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << token;
    seen.insert(token);
  }
  // A repeated token would leave the set smaller.
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace corvessa::service::signin::pkce
