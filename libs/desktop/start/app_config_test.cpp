/*
 * Checks that the embedded configuration agrees with the constants compiled beside it, and that
 * the key lookup gives an empty string for input it cannot use.
 */
#include "desktop/start/app_config.h"

#include <gtest/gtest.h>

#include "base/json/parse.h"

namespace corvessa::desktop::app_config {
namespace {

TEST(AppConfig, TheCarriedTextAgreesWithTheConstants) {
  auto config = base::json::parse(text());
  // Stops the test on a failed parse, because the lines below dereference the result.
  ASSERT_TRUE(config);
  EXPECT_EQ(*config->find("version")->as_string(), kVersion);
  EXPECT_EQ(*config->find("identifier")->as_string(), kIdentifier);
  const base::json::Value& csp = *config->find("app")->find("security")->find("csp");
  EXPECT_EQ(*csp.as_string(), kContentSecurityPolicy);
}

TEST(AppConfig, OnlyAStringUnderTheUpdaterIsAKey) {
  EXPECT_EQ(updater_pubkey(R"({"plugins":{"updater":{"pubkey":"RWQ"}}})"), "RWQ");
  EXPECT_EQ(updater_pubkey(R"({"plugins":{"updater":{"pubkey":42}}})"), "");
  EXPECT_EQ(updater_pubkey(R"({"plugins":{"updater":{}}})"), "");
  // The closing braces are missing, so the parse fails before any lookup.
  EXPECT_EQ(updater_pubkey(R"({"plugins":{"updater":{"pubkey":"RWQ")"), "");
}

}  // namespace
}  // namespace corvessa::desktop::app_config
