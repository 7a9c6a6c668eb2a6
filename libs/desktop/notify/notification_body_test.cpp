/*
 * Checks each step of preparing a body (repair, cut, escape) and that the cut happens before the
 * escapes.
 */
#include "desktop/notify/notification_body.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace corvessa::desktop::notify {
namespace {

TEST(NotificationBodyTest, MarkupIsEscapedOnlyForAServerThatReadsIt) {
  const std::string body = "Problem with R&D/<bozza>.txt: a > b";
  EXPECT_EQ(body_for_server(body, true), "Problem with R&amp;D/&lt;bozza&gt;.txt: a &gt; b");
  EXPECT_EQ(body_for_server(body, false), body);
}

TEST(NotificationBodyTest, ALongBodyIsCutOnACharacterWithAnEllipsis) {
  const std::string fits(kMaxBodyChars, 'a');
  EXPECT_EQ(body_for_server(fits, false), fits);

  // Two-byte characters: a cut by bytes would split one.
  std::string long_body;
  // The `<=` makes 401 characters, one more than fits, so 399 remain before the ellipsis.
  for (std::size_t i = 0; i <= kMaxBodyChars; ++i) long_body += "è";
  const std::string cut = body_for_server(long_body, false);
  EXPECT_TRUE(base::utf8::is_valid(cut));
  EXPECT_EQ(base::utf8::scalar_count(cut), kMaxBodyChars);
  EXPECT_TRUE(cut.ends_with("è…"));
}

TEST(NotificationBodyTest, TheCutComesBeforeTheEscapes) {
  // 398 letters and three "&" make 401 characters. The cut keeps 399, the letters and one "&", and
  // only then does that "&" grow to "&amp;". Escaping first would count the entities' letters too.
  const std::string body = std::string(kMaxBodyChars - 2, 'a') + "&&&";
  EXPECT_EQ(body_for_server(body, true), std::string(kMaxBodyChars - 2, 'a') + "&amp;…");
}

TEST(NotificationBodyTest, IllFormedTextBecomesReplacementCharacters) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so it must be replaced.
  EXPECT_EQ(body_for_server("foto\xFF.jpg", false), "foto\uFFFD.jpg");
}

}  // namespace
}  // namespace corvessa::desktop::notify
