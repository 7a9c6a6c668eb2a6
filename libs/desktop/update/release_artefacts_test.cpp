// The packaging step's signed update artefacts, as Debian's minisign and
// the client's own verifier read them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "desktop/update/installation.h"
#include "desktop/update/testing/minisign_tool.h"
#include "desktop/update/verify_manifest.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::string_view kName = "Corvessa-1.8.0-x86_64.AppImage";

class ReleaseArtefactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(run("minisign -G -W -p " + dir_.at("key.pub") + " -s " + dir_.at("key.sec")));
    dir_.write(kName, "the new program");
    ASSERT_TRUE(run(std::string(CORVESSA_PACKAGING_DIR) + "/appimage/sign.sh " + dir_.at(kName) +
                    " 1.8.0 https://aggiornamenti.example/ " + dir_.at("key.sec")));
  }

  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  platform::testing::TempDir dir_;
};

TEST_F(ReleaseArtefactsTest, DebiansMinisignVerifiesEveryArtefact) {
  const std::string pub = " -p " + dir_.at("key.pub");
  // Prehashed only, as the client accepts them.
  EXPECT_TRUE(run("minisign -V -H -q" + pub + " -m " + dir_.at(kName)));
  const auto sig = base::base64_decode(dir_.read("latest.json.sig"));
  ASSERT_TRUE(sig.has_value());
  dir_.write("latest.json.minisig", *sig);
  EXPECT_TRUE(run("minisign -V -H -q" + pub + " -m " + dir_.at("latest.json") + " -x " +
                  dir_.at("latest.json.minisig")));
}

TEST_F(ReleaseArtefactsTest, TheClientVerifiesTheManifestAndThePackage) {
  const auto key = UpdaterKey::from_config(base::base64_encode(dir_.read("key.pub")));
  ASSERT_TRUE(key.has_value());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (const std::string_view platform : {kAppImagePlatform, kPlatform}) {
    SCOPED_TRACE(platform);
    const auto release =
        verify_manifest(*key, dir_.read("latest.json"), dir_.read("latest.json.sig"),
                        {.installed_version = "1.7.3",
                         .platform_keys = {std::string(platform)},
                         .now = now,
                         .channel = Channel::kStable});
    ASSERT_TRUE(release.has_value()) << release.error().text();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->url, "https://aggiornamenti.example/stable/" + std::string(kName));
    EXPECT_EQ(signed_version((*release)->signature), "1.8.0");
    EXPECT_TRUE(key->verify_file(dir_.at(kName), (*release)->signature).has_value());
  }
}

}  // namespace
}  // namespace corvessa::desktop::update
