/*
 * Checks the link table through the settings it is read from: once with a fresh test application,
 * whose built-in addresses come out as compact JSON, and once with overrides. The overrides must
 * be stored before links() is called, since it loads the settings on each call.
 */
#include "desktop/links/table.h"

#include <gtest/gtest.h>

#include "base/json/write.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::links {
namespace {

TEST(Links, TheBuiltInTableIsWrittenByKindInByteOrder) {
  testing::TestApp t;
  EXPECT_EQ(base::json::write_compact(links(*t.app).to_json()),
            R"({"company":"https://www.tarvello.it","guide":"https://www.corvessa.it/app",)"
            R"("privacy":"https://www.corvessa.it/privacy","provider":"https://www.nestavio.it",)"
            R"("support":"https://www.nestavio.it/assistenza",)"
            R"("troubleshooting":"https://www.corvessa.it/app/problemi",)"
            R"("website":"https://www.corvessa.it"})");
}

TEST(Links, OnlyOverridesOfKnownKindsThatPassThePolicyReplaceALink) {
  testing::TestApp t;
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.server_url = "https://archivio.example.it";
    // "guide" lies on the host of server_url and is taken. "support" names another host, "privacy"
    // uses plain http and "blog" is no kind of the table, so these three change nothing.
    s.links = {{"guide", "https://archivio.example.it/guida"},
               {"support", "https://altrove.example/aiuto"},
               {"privacy", "http://www.corvessa.it/privacy-vecchia"},
               {"blog", "https://www.corvessa.it/blog"}};
  }));
  const Links table = links(*t.app);
  EXPECT_EQ(table.urls.size(), 7u);
  EXPECT_EQ(table.urls.at("guide"), "https://archivio.example.it/guida");
  EXPECT_EQ(table.urls.at("support"), "https://www.nestavio.it/assistenza");
  EXPECT_EQ(table.urls.at("privacy"), "https://www.corvessa.it/privacy");
  EXPECT_FALSE(table.urls.contains("blog"));
}

}  // namespace
}  // namespace corvessa::desktop::links
