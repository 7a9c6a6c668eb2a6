#include "protocol/credentials.h"

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "protocol/session.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using base::json::write_compact;

StoredCredentials sample(std::optional<Secret> access) {
  return {.server_url = "https://archivio.example",
          .account_email = "anna@example.it",
          .device_id = "dev-1",
          .refresh_token = Secret("r\"t"),
          .access_token = std::move(access)};
}

TEST(StoredCredentials, WrittenCompactInDeclarationOrderAndReadBack) {
  struct Row {
    StoredCredentials credentials;
    const char* text;
  };
  const Row rows[] = {
      {sample(std::nullopt),
       R"({"server_url":"https://archivio.example","account_email":"anna@example.it",)"
       R"("device_id":"dev-1","refresh_token":"r\"t","access_token":null})"},
      {sample(Secret("a/\xC3\xA8")),
       R"({"server_url":"https://archivio.example","account_email":"anna@example.it",)"
       R"("device_id":"dev-1","refresh_token":"r\"t","access_token":"a/)"
       "\xC3\xA8\"}"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(write_compact(base::json::to_value(row.credentials)), row.text);
    auto back = read_text<StoredCredentials>(row.text);
    ASSERT_TRUE(back) << row.text;
    EXPECT_EQ(*back, row.credentials);
  }
}

TEST(StoredCredentials, StoredTexts) {
  struct Row {
    const char* text;
    bool reads;
  };
  const Row rows[] = {
      {R"({"server_url":"s","account_email":"","device_id":"d","refresh_token":"r"})", true},
      {R"({"server_url":"s","account_email":"e","device_id":"d","refresh_token":"r",)"
       R"("access_token":"a","future":{"x":[1]}})",
       true},
      {R"(["s","e","d","r",null])", true},
      {R"({"server_url":"s","account_email":"e","refresh_token":"r"})", false},
      {R"({"account_email":"e","device_id":"d","refresh_token":"r"})", false},
      {R"({"server_url":"s","device_id":"d","refresh_token":"r"})", false},
      {R"({"server_url":"s","account_email":"e","device_id":"d"})", false},
      {R"({"server_url":"s","account_email":"e","device_id":7,"refresh_token":"r"})", false},
      {R"({"server_url":"s","account_email":"e","device_id":"d","refresh_token":null})", false},
      {R"({"server_url":"s","account_email":"e","device_id":"d","refresh_token":"r",)"
       R"("access_token":1})",
       false},
      {R"({"server_url":"s","account_email":"e","device_id":"d","refresh_token":"r",)"
       R"("refresh_token":"q"})",
       false},
      {R"(["s","e","d","r"])", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_text<StoredCredentials>(row.text).has_value(), row.reads) << row.text;
  }
  auto no_access = read_text<StoredCredentials>(rows[0].text);
  ASSERT_TRUE(no_access);
  EXPECT_FALSE(no_access->access_token);
  EXPECT_EQ(no_access->account_email, "");
}

TEST(StoredCredentials, FromTokensKeepsThePairsDeviceAndTokens) {
  const TokenPair pair{.access_token = Secret("acc"),
                       .access_expires_in_s = 3600,
                       .refresh_token = Secret("ref"),
                       .device_id = "server-dev",
                       .refresh_expires_in_s = 86400};
  const StoredCredentials credentials =
      StoredCredentials::from_tokens("https://archivio.example", "", pair);
  EXPECT_EQ(credentials, (StoredCredentials{.server_url = "https://archivio.example",
                                            .account_email = "",
                                            .device_id = "server-dev",
                                            .refresh_token = Secret("ref"),
                                            .access_token = Secret("acc")}));
  EXPECT_EQ(write_compact(base::json::to_value(credentials)),
            R"({"server_url":"https://archivio.example","account_email":"",)"
            R"("device_id":"server-dev","refresh_token":"ref","access_token":"acc"})");
}

}  // namespace
}  // namespace corvessa::protocol
