/*
 * Checks the building and reading of the token argument as plain functions, and
 * forward_activation_token on the test process itself. The last two tests give it input for which
 * it must return, because a real forwarding would replace the running test program.
 */
#include "desktop/linux/activation_token.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::linux {
namespace {

using Args = std::vector<std::string>;

TEST(ActivationToken, ATokenIsForwardedOnceAsTheLastArgument) {
  EXPECT_EQ(token_forwarding(Args{"corvessa", "--minimized"}, "abc"),
            (Args{"corvessa", "--minimized", "--activation-token=abc"}));
  EXPECT_EQ(token_forwarding(Args{"corvessa", "--activation-token=abc"}, "abc"), std::nullopt);
  // Even an empty token argument counts as forwarded, so the new token does not displace it.
  EXPECT_EQ(token_forwarding(Args{"corvessa", "--activation-token="}, "new"), std::nullopt);
  EXPECT_EQ(token_forwarding(Args{"corvessa"}, ""), std::nullopt);
  EXPECT_EQ(token_forwarding(Args{"corvessa"}, nullptr), std::nullopt);
  // The bytes 0xFF and 0xFE occur nowhere in UTF-8.
  EXPECT_EQ(token_forwarding(Args{"corvessa"}, "\xff\xfe"), std::nullopt);
}

TEST(ActivationToken, TheFirstTokenArgumentCountsAndMayBeEmpty) {
  EXPECT_EQ(token_argument(Args{"c", "--activation-token=one", "--activation-token=two"}), "one");
  EXPECT_EQ(token_argument(Args{"c", "--activation-token="}), "");
  EXPECT_EQ(token_argument(Args{"c", "--activation-token"}), std::nullopt);
}

TEST(ActivationToken, AForwardedTokenLeavesTheEnvironment) {
  ::setenv("XDG_ACTIVATION_TOKEN", "spent", 1);
  // The argument already present keeps execv from being reached, yet the variable must be gone.
  forward_activation_token(Args{"corvessa", "--activation-token=spent"});
  EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
}

TEST(ActivationToken, WithoutATokenTheProcessGoesOn) {
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  forward_activation_token(Args{"corvessa"});
  SUCCEED();
}

}  // namespace
}  // namespace corvessa::desktop::linux
