#include "desktop/update/same_release.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa::desktop::update {
namespace {

const VerifiedRelease kVerified{.platform = "linux-x86_64-appimage",
                                .url = "https://dl.example/v1.8.0/Corvessa.AppImage",
                                .signature = "c2lnbmF0dXJl",
                                .version = *parse_semver("1.8.0")};

RemoteRelease remote(std::string url, std::string platform = kVerified.platform,
                     std::string version = "1.8.0", std::string signature = kVerified.signature) {
  RemoteRelease release{.version = std::move(version)};
  release.platforms[std::move(platform)] = {.url = std::move(url),
                                            .signature = std::move(signature)};
  return release;
}

TEST(SameRelease, OnlyTheVerifiedPackage) {
  EXPECT_TRUE(same_release(kVerified, remote(kVerified.url)));
  EXPECT_TRUE(same_release(kVerified, remote(kVerified.url, kVerified.platform, "v1.8.0")));
  // Whatever the version and signature, another path is another package.
  EXPECT_FALSE(same_release(kVerified, remote("https://dl.example/v1.8.0/Other.AppImage")));
  EXPECT_FALSE(same_release(kVerified, remote("https://dl.example/v1.8.0/Corvessa.AppImage/")));
  EXPECT_FALSE(same_release(kVerified, remote("https://mirror.example/v1.8.0/Corvessa.AppImage")));
  EXPECT_FALSE(same_release(kVerified, remote(kVerified.url, "linux-x86_64")));
  EXPECT_FALSE(same_release(kVerified, remote(kVerified.url, kVerified.platform, "1.8.1")));
  EXPECT_FALSE(
      same_release(kVerified, remote(kVerified.url, kVerified.platform, "1.8.0", "b3RoZXI=")));
}

TEST(SameRelease, VerifiedAddressMustBeInNormalForm) {
  VerifiedRelease upper = kVerified;
  upper.url = "https://DL.example:443/v1.8.0/Corvessa.AppImage";
  // The updater reads the address normalised; the verified one must equal it as written.
  EXPECT_FALSE(same_release(upper, remote(kVerified.url)));
}

TEST(ReadRemoteRelease, NormalisesAddresses) {
  const auto release = read_remote_release(
      R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"HTTPS://DL.example:443/a","signature":"s"}},"x":1})");
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->package("linux-x86_64")->url, "https://dl.example/a");
  EXPECT_EQ(release->package("linux-x86_64-appimage"), nullptr);
  EXPECT_FALSE(read_remote_release(R"({"platforms":{}})").has_value());
  EXPECT_FALSE(
      read_remote_release(R"({"version":"1","platforms":{"a":{"url":"x y"}}})").has_value());
}

}  // namespace
}  // namespace corvessa::desktop::update
