/*
 * Runs check_server() against a `SignInServer` that each test creates and fills with a canned
 * answer. The tests cover the view built from a good answer, a minimum above the client's version,
 * and the mapping of failures to `ServiceError` kinds.
 */
#include "service/signin/server_check.h"

#include <gtest/gtest.h>

#include "service/testing/signin_server.h"

namespace corvessa::service::signin {
namespace {

using testing::SignInServer;

TEST(ServerCheckTest, AnArchiveIsDescribedForTheSignInScreen) {
  SignInServer archive;
  // The minimum equals the version the client sends in its User-Agent, so this is the boundary:
  // 1.7.3 against 1.7.3 still counts as supported.
  archive.serve_server_info("1.7.3");
  auto view = check_server(archive.url());
  ASSERT_TRUE(view) << view.error().to_compact_json();
  EXPECT_TRUE(view->client_supported);
  EXPECT_FALSE(view->browser_login);
  // Pins the JSON form: optionals without a value are written as null rather than left out.
  EXPECT_EQ(base::json::write_compact(base::json::to_value(*view)),
            R"({"tenant_name":"Studio Rossi","auth_methods":[{"id":"pw","kind":"password",)"
            R"("label":"Password","start_url":null,"requires_external_browser":true}],)"
            R"("password_reset_url":null,"min_client_version":"1.7.3",)"
            R"("client_supported":true,"browser_login":false})");
  const auto sent = archive.requests_to("/server-info");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].header("User-Agent"), "Corvessa/1.7.3 (linux)");
}

TEST(ServerCheckTest, ANewerMinimumStillChecksButIsNotSupported) {
  SignInServer archive;
  archive.serve_server_info("1.8.0");
  auto view = check_server(archive.url());
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->client_supported);
  EXPECT_EQ(view->min_client_version, "1.8.0");
}

TEST(ServerCheckTest, ProbeVerdictsBecomeTheirKinds) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    ServiceError::Kind kind;
  };
  // Three of the cases share status 200, so the body and content type have to tell them apart.
  // from_probe() never returns kServer itself, so the 503 case also covers the way through
  // map_err().
  const Case cases[] = {
      {403, R"({"error":{"code":"forbidden","message":"no"}})", "application/json",
       ServiceError::Kind::kServerForbidden},
      {200, R"({"api_version":"2"})", "application/json", ServiceError::Kind::kServerTooOld},
      {200, "<html><body class=\"--be-primary\">Corvessa</body></html>", "text/html",
       ServiceError::Kind::kServerNotSupported},
      {200, "<html>un altro sito</html>", "text/html", ServiceError::Kind::kNotArchivio},
      {503, R"({"error":{"code":"maintenance","message":"dopo"}})", "application/json",
       ServiceError::Kind::kServer},
  };
  for (const Case& c : cases) {
    SignInServer archive;
    archive.server.reply("GET", std::string(SignInServer::kApiPath) + "/server-info", c.status,
                         c.body, {}, c.content_type);
    auto view = check_server(archive.url());
    ASSERT_FALSE(view) << c.body;
    EXPECT_EQ(view.error().kind(), c.kind) << c.body;
  }
  // The space makes this text unfit as a URL, so no server is needed behind it.
  EXPECT_EQ(check_server("archivio example").error().kind(), ServiceError::Kind::kInvalidUrl);
}

}  // namespace
}  // namespace corvessa::service::signin
