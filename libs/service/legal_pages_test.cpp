/*
 * Runs legal_pages against a SignInServer whose server-info reply is scripted per test. The
 * server_info helper builds a body that differs just in its legal part, so the outcome depends on
 * that part, on the status or on the body being unreadable. One test reads the addresses back, the
 * other collects the ways to get none.
 */
#include "service/legal_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "service/testing/signin_server.h"

namespace corvessa::service {
namespace {

using testing::SignInServer;

// The text goes in just before the closing brace, so it must be empty or begin with a comma.
std::string server_info(std::string_view legal) {
  return std::string(R"({"api_version":"1","server_version":"1.25.0","min_client_version":"1.0.0",)"
                     R"("features":[],"auth_methods":[],)"
                     R"("upload":{"tus_endpoint":"/tus","max_chunk_size":1048576},)"
                     R"("longpoll_max_wait_s":30)") +
         std::string(legal) + "}";
}

// Has no acceptance entry, which is why the first test expects that member to be empty.
constexpr std::string_view kPages =
    R"(,"legal_pages":true,"legal_urls":{"terms":"https://example.it/termini",)"
    R"("privacy":"https://example.it/privacy","cookies":"https://example.it/cookie",)"
    R"("acceptable_use":"https://example.it/uso"})";

TEST(LegalPagesTest, TheServersPagesAreRead) {
  SignInServer archive;
  archive.server.reply("GET", std::string(SignInServer::kApiPath) + "/server-info", 200,
                       server_info(kPages));
  const auto pages = legal_pages(archive.url());
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->terms, "https://example.it/termini");
  EXPECT_EQ(pages->acceptable_use, "https://example.it/uso");
  EXPECT_FALSE(pages->acceptance);
}

TEST(LegalPagesTest, NoneWhenTheServerOffersNoneOrCannotBeRead) {
  struct Case {
    int status;
    std::string body;
  };
  // In order: no legal entries, the flag switched off, a plain http address, an error status and a
  // body that is not JSON.
  const Case cases[] = {
      {200, server_info("")},
      {200, server_info(R"(,"legal_pages":false)")},
      // One mandatory address that is not https spoils them all.
      {200, server_info(R"(,"legal_pages":true,"legal_urls":{"terms":"http://example.it/t",)"
                        R"("privacy":"https://example.it/p","cookies":"https://example.it/c",)"
                        R"("acceptable_use":"https://example.it/u"})")},
      {503, R"({"error":{"code":"maintenance","message":"dopo"}})"},
      {200, "non json"},
  };
  // A new server for each case keeps an earlier reply from answering a later one.
  for (const Case& c : cases) {
    SignInServer archive;
    archive.server.reply("GET", std::string(SignInServer::kApiPath) + "/server-info", c.status,
                         c.body);
    EXPECT_FALSE(legal_pages(archive.url())) << c.body;
  }
  // Text that is no address gives the same empty result, with no server involved.
  EXPECT_FALSE(legal_pages("non un indirizzo"));
}

}  // namespace
}  // namespace corvessa::service
