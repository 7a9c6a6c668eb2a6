#include "service/signin/callback_request.h"

#include <gtest/gtest.h>

namespace corvessa::service::signin {
namespace {

TEST(CallbackRequestTest, ThePageLanguageFollowsTheWeightsOfItalianAndEnglish) {
  struct Case {
    std::string header;
    bool italian;
  };
  const Case cases[] = {
      {"Accept-Language: fr-FR, en;q=0.8, it;q=0.9", true},
      {"Accept-Language: en, it", false},
      {"Accept-Language: it, en", true},
      {"Accept-Language: de", false},
      {"Accept-Language: IT-CH", true},
      {"accept-language:   en-GB;q=0.2 , it-IT ; q=0.3", true},
      {"Accept-Language: it;q=abc, en;q=0.9", true},
      {"Accept-Language: itx, en", false},
      // Only the first such header counts.
      {"Accept-Language: en\r\nAccept-Language: it", false},
      {"X-Other: it", false},
  };
  for (const Case& c : cases) {
    const std::string head = "GET /callback HTTP/1.1\r\n" + c.header + "\r\n\r\n";
    EXPECT_EQ(prefers_italian(head), c.italian) << c.header;
  }
}

TEST(CallbackRequestTest, TheCodeAndTheErrorAreFormDecoded) {
  const std::string head =
      "GET /callback?code=a%2Bb+c&state=s%3D1 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n\r\n";
  const CallbackVerdict verdict = judge_callback(head, "s=1", 4000);
  EXPECT_EQ(verdict.action, CallbackVerdict::Action::kCode);
  EXPECT_EQ(verdict.value, "a+b c");

  const std::string long_error(100, 'x');
  const CallbackVerdict denied = judge_callback("GET /callback?state=s&error=a%20b!" + long_error +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n\r\n",
                                                "s", 4000);
  EXPECT_EQ(denied.action, CallbackVerdict::Action::kDenied);
  EXPECT_EQ(denied.value, "ab" + std::string(62, 'x'));
  EXPECT_EQ(denied.page, PageKind::kFailed);
}

}  // namespace
}  // namespace corvessa::service::signin
