#include "service/account/logo_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::service::account::logo {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";

TEST(ImageTypeTest, DeclaredTypeMustMatchTheBytes) {
  struct Case {
    std::string content_type;
    std::string bytes;
    std::optional<std::string_view> type;
  };
  const std::vector<Case> cases = {
      {"image/png", kPngBytes, kPng},
      {" Image/PNG ; charset=binary", kPngBytes, kPng},
      {"image/png", std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {"image/jpeg", kPngBytes, std::nullopt},
      {"IMAGE/JPG", "\xff\xd8\xff\xe0", kJpeg},
      {"image/jpeg", "\xff\xd8\xff", kJpeg},
      {"image/jpeg", "\xff\xd8", std::nullopt},
      {"image/svg+xml", "<?xml version=\"1.0\"?><SVG xmlns=\"x\"/>", kSvg},
      {"image/svg+xml", "<svg>\xff</svg>", std::nullopt},
      {"image/svg+xml", "<html></html>", std::nullopt},
      {"image/gif", "GIF89a", std::nullopt},
      {"", kPngBytes, std::nullopt},
      {"text/plain", "spazzatura", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image_type(c.content_type, c.bytes), c.type) << c.content_type;
}

TEST(AppLogoHashTest, EitherDigestInAnyCaseAndQuoting) {
  const std::string light = "9a3f1b6e0c4d2a8f7e5b3c1d9f0a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a";
  const std::string dark = "4e2c0a8f6d4b2e0c8a6f4d2b0e8c6a4f2d0b8e6c4a2f0d8b6e4c2a0f8d6b4e2c";
  std::string upper = light;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(is_app_logo_hash(light));
  EXPECT_TRUE(is_app_logo_hash(dark));
  EXPECT_TRUE(is_app_logo_hash(" \"" + upper + "\"\n"));
  EXPECT_TRUE(is_app_logo_hash("\"\"" + dark + "\""));
  EXPECT_FALSE(is_app_logo_hash(light.substr(1)));
  EXPECT_FALSE(is_app_logo_hash(light + "0"));
  EXPECT_FALSE(is_app_logo_hash("W/\"" + light + "\""));
  EXPECT_FALSE(is_app_logo_hash(""));
}

}  // namespace
}  // namespace corvessa::service::account::logo
