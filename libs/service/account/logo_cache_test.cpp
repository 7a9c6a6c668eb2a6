#include "service/account/logo_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::service::account::logo {
namespace {

using platform::testing::TempDir;

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
constexpr std::string_view kUrl = "https://archivio.example.it";
constexpr std::string_view kEmail = "anna@example.it";

TEST(LogoCacheTest, WritesBothFilesOfTheVariantAndReadsThemBack) {
  TempDir data;
  const SavedLogo logo =
      SavedLogo::of("https://archivio.example.it//", "  anna@example.it\t", "\"r7\"", "image/png");
  ASSERT_TRUE(write(data.path(), true, logo, kPngBytes));
  EXPECT_EQ(data.read("logo/logo-scuro.json"),
            "{\"server_url\":\"https://archivio.example.it\",\"email\":\"anna@example.it\","
            "\"hash\":\"\\\"r7\\\"\",\"content_type\":\"image/png\"}");
  EXPECT_EQ(data.read("logo/logo-scuro.img"), kPngBytes);
  EXPECT_FALSE(data.exists("logo/logo.json"));
  EXPECT_FALSE(data.exists("logo/logo-scuro.img.tmp"));

  const auto loaded = load(data.path(), true, kUrl, kEmail);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->first, logo);
  EXPECT_EQ(loaded->second, kPngBytes);
  EXPECT_FALSE(load(data.path(), false, kUrl, kEmail));
}

TEST(LogoCacheTest, FoundOnlyForTheAccountItBelongsTo) {
  TempDir data;
  ASSERT_TRUE(write(data.path(), false,
                    SavedLogo::of("https://archivio.example.it/", kEmail, "h", "image/png"),
                    kPngBytes));
  struct Case {
    std::string url, email;
    bool found;
  };
  const std::vector<Case> cases = {
      {std::string(kUrl), std::string(kEmail), true},
      {"https://archivio.example.it///", " ANNA@Example.IT ", true},
      {"https://altro.example.it", std::string(kEmail), false},
      {"https://Archivio.example.it", std::string(kEmail), false},
      {std::string(kUrl), "bruno@example.it", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saved(data.path(), false, c.url, c.email).has_value(), c.found) << c.url << c.email;
  }
}

TEST(LogoCacheTest, AVariantWithoutItsImageOrOfAnotherTypeIsNoLogo) {
  TempDir data;
  const SavedLogo logo = SavedLogo::of(kUrl, kEmail, "h", "image/png");
  ASSERT_TRUE(write(data.path(), false, logo, kPngBytes));

  data.write("logo/logo.img", "\xff\xd8\xff\xe0");
  EXPECT_TRUE(saved(data.path(), false, kUrl, kEmail));
  EXPECT_FALSE(load(data.path(), false, kUrl, kEmail));

  ::unlink(data.at("logo/logo.img").c_str());
  EXPECT_FALSE(saved(data.path(), false, kUrl, kEmail));
  EXPECT_TRUE(data.exists("logo/logo.json"));
}

TEST(LogoCacheTest, MetadataReadsStrictly) {
  TempDir data;
  data.mkdir("logo");
  data.write("logo/logo.img", kPngBytes);
  struct Case {
    std::string text;
    bool usable;
  };
  const std::vector<Case> cases = {
      {R"({"server_url":"https://archivio.example.it","email":"anna@example.it","hash":"h",)"
       R"("content_type":"image/png","nuovo":1})",
       true},
      {R"(["https://archivio.example.it","anna@example.it","h","image/png"])", true},
      {R"({"server_url":"https://archivio.example.it","email":"anna@example.it","hash":"h"})",
       false},
      {R"({"server_url":"https://archivio.example.it","email":"anna@example.it","hash":7,)"
       R"("content_type":"image/png"})",
       false},
      {R"({"server_url":"https://archivio.example.it","email":"anna@example.it","hash":"h",)"
       R"("hash":"h","content_type":"image/png"})",
       false},
      {"{\"server_url\":", false},
  };
  for (const Case& c : cases) {
    data.write("logo/logo.json", c.text);
    EXPECT_EQ(saved(data.path(), false, kUrl, kEmail).has_value(), c.usable) << c.text;
  }
}

TEST(LogoCacheTest, DataUrlIsPaddedBase64) {
  EXPECT_EQ(data_url(SavedLogo::of(kUrl, kEmail, "h", "image/svg+xml"), "<svg/>"),
            "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(data_url(SavedLogo::of(kUrl, kEmail, "h", "image/png"), "ab"),
            "data:image/png;base64,YWI=");
}

TEST(LogoCacheTest, ClearingRemovesAVariantOrEverything) {
  TempDir data;
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(write(data.path(), dark, SavedLogo::of(kUrl, kEmail, "h", "image/png"), kPngBytes));
  }
  clear_variant(data.path(), true);
  EXPECT_FALSE(data.exists("logo/logo-scuro.json"));
  EXPECT_FALSE(data.exists("logo/logo-scuro.img"));
  EXPECT_TRUE(saved(data.path(), false, kUrl, kEmail));
  clear_variant(data.path(), true);

  clear(data.path());
  EXPECT_FALSE(data.exists("logo"));
  clear(data.path());
}

}  // namespace
}  // namespace corvessa::service::account::logo
