#include "service/account/logo_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/content_hash.h"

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

std::string digest_of_asset(const std::string& name) {
  std::ifstream in(std::string(CORVESSA_ASSETS_DIR) + "/" + name, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_FALSE(bytes.empty()) << name;
  return protocol::ContentHash::of(
             {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
      .text();
}

TEST(AppLogoHashTest, EitherDigestInAnyCaseAndQuoting) {
  const std::string light = digest_of_asset("logo-light.png");
  const std::string dark = digest_of_asset("logo-dark.png");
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
