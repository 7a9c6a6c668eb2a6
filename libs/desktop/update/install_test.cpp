/*
 * Runs install against a loopback server and looks at the folder around the target, both during
 * the download and after it. The packages are signed correctly throughout, so what is tested is
 * the handling of the transfer and of the files. A new file must appear beside the target while
 * the download runs and be gone at the end, whether it succeeds or fails.
 */
#include "desktop/update/install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/update/testing/minisign_tool.h"
#include "http/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::update {
namespace {

using testing::Minisign;
using testing::signature_text;

constexpr std::string_view kOld = "old package";
// Two parts with different letters, so that a file holding just the first can be told from the
// whole package.
const std::string kHead(64 * 1024, 'a');
const std::string kTail(64 * 1024, 'b');

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(signer_.made());
    dir_.mkdir("bin");
    dir_.write("bin/Corvessa.AppImage", kOld);
  }

  // `signed_bytes` are what the signature covers, whatever the server sends. The version in the
  // signed comment has to equal `.version`, or install refuses the package even if its bytes are
  // right.
  PreparedUpdate prepared(std::string_view signed_bytes) const {
    http::ClientOptions options = service::signin::client_options(std::nullopt);
    options.allow_loopback_http = true;
    return {.version = "1.8.0",
            .url = server_.url("/Corvessa.AppImage"),
            .signature = signature_text(signer_.sign(signed_bytes, "timestamp:1\tversion:1.8.0")),
            .options = options,
            .key = *UpdaterKey::from_config(signer_.public_key_text()),
            .target = dir_.at("bin/Corvessa.AppImage")};
  }

  // The files beside the target other than the target itself.
  std::vector<std::string> others() const {
    std::vector<std::string> names = dir_.names("bin");
    std::erase(names, "Corvessa.AppImage");
    return names;
  }

  Minisign signer_;
  http::testing::LoopbackServer server_;
  platform::testing::TempDir dir_;
};

TEST_F(InstallTest, ThePackageReachesItsFileWhileItIsStillArriving) {
  // Written on the server's thread and read on the test's.
  std::atomic<bool> head_on_disk = false;
  server_.on("GET", "/Corvessa.AppImage", [&](const httplib::Request&, httplib::Response& answer) {
    // The provider is called again with a growing offset until all 131072 bytes are out: offset 0
    // sends the head, offset 65536 waits and then sends the tail.
    answer.set_content_provider(
        kHead.size() + kTail.size(), "application/octet-stream",
        [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) return sink.write(kHead.data(), kHead.size());
          // The rest only once the first part lies in the new file.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          // If install held the package in memory, the head would never show up on disk. The
          // deadline then sends the tail anyway, so the test fails on head_on_disk and does not
          // hang.
          while (!head_on_disk && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> names = others();
            // Exactly one neighbour, holding exactly the head: the new file is being filled while
            // the target is left alone.
            head_on_disk = names.size() == 1 && dir_.read("bin/" + names[0]) == kHead;
            std::this_thread::yield();
          }
          return sink.write(kTail.data(), kTail.size());
        });
  });
  ASSERT_TRUE(install(prepared(kHead + kTail)).has_value());
  EXPECT_TRUE(head_on_disk);
  EXPECT_EQ(dir_.read("bin/Corvessa.AppImage"), kHead + kTail);
  EXPECT_TRUE(others().empty());
}

TEST_F(InstallTest, AFailedDownloadLeavesTheOldFileAndNothingBesideIt) {
  struct Case {
    std::string name;
    std::function<void(httplib::Response&)> answer;
    std::size_t limit;
  };
  const std::vector<Case> cases = {
      {"cut short",
       [](httplib::Response& answer) {
         // Announces 131072 bytes but sends 65536; false at the second call breaks off the answer.
         answer.set_content_provider(kHead.size() + kTail.size(), "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                       // The connection closes after the first part.
                                       return offset == 0 && sink.write(kHead.data(), kHead.size());
                                     });
       },
       kPackageLimit},
      {"larger than the limit",
       [](httplib::Response& answer) {
         // 131072 bytes against a limit of 65536.
         answer.set_content(kHead + kTail, "application/octet-stream");
       },
       kHead.size()},
      {"missing", [](httplib::Response& answer) { answer.status = 404; }, kPackageLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/Corvessa.AppImage",
               [&](const httplib::Request&, httplib::Response& answer) { c.answer(answer); });
    // The signature matches the full package, so the failure comes from the download and not from
    // the verification.
    EXPECT_FALSE(install(prepared(kHead + kTail), c.limit).has_value());
    EXPECT_EQ(dir_.read("bin/Corvessa.AppImage"), kOld);
    EXPECT_TRUE(others().empty());
  }
}

}  // namespace
}  // namespace corvessa::desktop::update
