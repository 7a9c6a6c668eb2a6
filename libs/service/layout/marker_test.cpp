#include "service/layout/marker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/quoted.h"
#include "platform/testing/temp_dir.h"
#include "service/layout/file_io.h"
#include "service/testing/planted_pipe.h"

namespace corvessa::service::layout {
namespace {

using platform::testing::TempDir;

const RootMarker kAccount{.server_url = "https://archivio.example.it", .email = "anna@example.it"};
const RootMarker kOtherServer{.server_url = "https://altro.it", .email = "anna@example.it"};

TEST(RootMarkerTest, NormalisedTable) {
  struct Case {
    std::string url;
    std::string email;
    RootMarker expected;
  };
  const std::vector<Case> cases = {
      {"  HTTPS://Archivio.Example.IT/  ", "  Anna@Example.IT ", kAccount},
      {"https://archivio.example.it//", "anna@example.it", kAccount},
      {"///", "x", {"", "x"}},
      // White space goes first, so a blank before the slash saves nothing.
      {"https://a.it/ ", "x", {"https://a.it", "x"}},
      {"https://a.it/ /", "x", {"https://a.it/ ", "x"}},
      {"\xE2\x80\x83https://ÀRCHIVIO.it\xC2\xA0",
       "\xE3\x80\x80ÉLISE@A.IT",
       {"https://àrchivio.it", "élise@a.it"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RootMarker::normalised(c.url, c.email), c.expected) << base::quoted(c.url);
  }
}

TEST(RootMarkerTest, WritesCompactJsonInPlace) {
  const TempDir dir;
  const RootMarker marker{.server_url = "https://a.it/\"x\"", .email = "è@a.it"};
  ASSERT_TRUE(marker.write_file(dir.path(), kSpacesMarker));
  EXPECT_EQ(dir.read(".~sync-workspaces"),
            R"({"server_url":"https://a.it/\"x\"","email":"è@a.it"})");
  EXPECT_EQ(RootMarker::read_file(dir.path(), kSpacesMarker), marker);
  EXPECT_FALSE(dir.exists(".~sync-workspaces.tmp"));
}

TEST(RootMarkerTest, WriteFailsInAMissingFolder) {
  const TempDir dir;
  const auto written = kAccount.write_file(dir.at("missing"), kSharesMarker);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, platform::FsErrorKind::kNotFound);
}

TEST(RootMarkerTest, WriteRefusesALinkInItsPlace) {
  const TempDir dir;
  dir.write("victim", "keep");
  ASSERT_EQ(::symlink(dir.at("victim").c_str(), dir.at(".~sync-shared").c_str()), 0);
  EXPECT_FALSE(kAccount.write_file(dir.path(), kSharesMarker));
  EXPECT_EQ(dir.read("victim"), "keep");
}

TEST(RootMarkerTest, WritesOverAPipeEndAtOnceAndSendItNothing) {
  struct Case {
    std::string name;
    std::string pipe;
    std::function<bool(const std::string&)> write;
    // A marker is written in place and refuses the pipe; a stale temporary
    // gives way to a new file.
    bool written;
  };
  const Case cases[] = {
      {"marker", ".~sync-shared",
       [](const std::string& dir) { return kAccount.write_file(dir, kSharesMarker).has_value(); },
       false},
      {"replaced file", "spazi.json.tmp",
       [](const std::string& dir) { return replace_file(dir, "spazi.json", "{}").has_value(); },
       true},
  };
  for (const bool listened : {false, true}) {
    for (const Case& c : cases) {
      const TempDir dir;
      const testing::PlantedPipe pipe(dir.at(c.pipe));
      ASSERT_TRUE(pipe.made()) << c.name;
      // With a reader at the other end the open itself succeeds.
      const int reader =
          listened ? ::open(dir.at(c.pipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      bool written = true;
      EXPECT_TRUE(pipe.returns_by_itself([&] { written = c.write(dir.path()); })) << c.name;
      EXPECT_EQ(written, c.written) << c.name;
      if (reader >= 0) {
        char byte;
        EXPECT_LT(::read(reader, &byte, 1), 1) << c.name;
        ::close(reader);
      }
    }
  }
}

TEST(RootMarkerTest, ReadTable) {
  struct Case {
    std::string content;
    std::optional<RootMarker> expected;
  };
  const std::vector<Case> cases = {
      {R"({"server_url":"https://archivio.example.it","email":"anna@example.it"})", kAccount},
      {R"({"email":"anna@example.it","server_url":"https://archivio.example.it","v":[1]})",
       kAccount},
      {" {\"server_url\":\"u\",\"email\":\"e\"}\n", RootMarker{"u", "e"}},
      // Stored as written: not normalised again.
      {R"({"server_url":"HTTPS://A.IT","email":"e"})", RootMarker{"HTTPS://A.IT", "e"}},
      {R"({"email":"anna@example.it"})", std::nullopt},
      {R"({"server_url":"u"})", std::nullopt},
      {R"({"server_url":"u","email":null})", std::nullopt},
      {R"({"server_url":"u","email":"e"} x)", std::nullopt},
      {"{\"server_url\":\"u\",\"email\":\"\xff\"}", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    dir.write(".~sync-plesk-backup", c.content);
    EXPECT_EQ(RootMarker::read_file(dir.path(), kPleskMarker), c.expected)
        << base::quoted(c.content);
  }
}

TEST(RootMarkerTest, MissingOrOtherThanAFileReadsAsAbsent) {
  const TempDir dir;
  EXPECT_EQ(RootMarker::read_file(dir.path(), kPleskMarker), std::nullopt);
  dir.mkdir(".~sync-plesk-backup");
  EXPECT_EQ(RootMarker::read_file(dir.path(), kPleskMarker), std::nullopt);
  ASSERT_EQ(::mkfifo(dir.at(".~sync-shared").c_str(), 0600), 0);
  EXPECT_EQ(RootMarker::read_file(dir.path(), kSharesMarker), std::nullopt);
}

TEST(HasMarkerTest, TellsAForeignFolderFromAnUnreadableOne) {
  const TempDir dir;
  EXPECT_EQ(has_marker(dir.path(), kPleskMarker, kAccount), false);
  dir.write(".~sync-plesk-backup", "garbage");
  EXPECT_EQ(has_marker(dir.path(), kPleskMarker, kAccount), false);
  ASSERT_TRUE(kOtherServer.write_file(dir.path(), kPleskMarker));
  EXPECT_EQ(has_marker(dir.path(), kPleskMarker, kAccount), false);
  ASSERT_TRUE(kAccount.write_file(dir.path(), kPleskMarker));
  EXPECT_EQ(has_marker(dir.path(), kPleskMarker, kAccount), true);
  // A name the system refuses to look up is an error, not a foreign folder.
  EXPECT_FALSE(has_marker(dir.path(), std::string(300, 'm'), kAccount));
}

TEST(HasMarkerTest, UnreadableMarkerIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const TempDir dir;
  ASSERT_TRUE(kAccount.write_file(dir.path(), kPleskMarker));
  ::chmod(dir.at(".~sync-plesk-backup").c_str(), 0);
  const auto marked = has_marker(dir.path(), kPleskMarker, kAccount);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind, platform::FsErrorKind::kPermissionDenied);
  EXPECT_EQ(RootMarker::read_file(dir.path(), kPleskMarker), std::nullopt);
}

TEST(FindMarkedDirTest, FirstMarkedFolderInByteOrder) {
  const TempDir root;
  for (const char* name : {"B", "A", "Z", "link-target", "plain"}) root.mkdir(name);
  ASSERT_TRUE(kAccount.write_file(root.at("B"), kSpacesMarker));
  ASSERT_TRUE(kAccount.write_file(root.at("A"), kSpacesMarker));
  ASSERT_TRUE(kOtherServer.write_file(root.at("Z"), kSpacesMarker));
  // A hand-written marker in upper case is another account.
  root.write("plain/.~sync-workspaces",
             R"({"server_url":"HTTPS://ARCHIVIO.EXAMPLE.IT","email":"anna@example.it"})");
  EXPECT_EQ(find_marked_dir(root.path(), kSpacesMarker, kAccount), "A");
  EXPECT_EQ(find_marked_dir(root.path(), kSharesMarker, kAccount), std::nullopt);
}

TEST(FindMarkedDirTest, PassesOverLinksFilesAndBadNames) {
  const TempDir root;
  root.mkdir("target");
  ASSERT_TRUE(kAccount.write_file(root.at("target"), kSharesMarker));
  ASSERT_EQ(::symlink(root.at("target").c_str(), root.at("0-link").c_str()), 0);
  root.mkdir("\xff-bad");
  ASSERT_TRUE(kAccount.write_file(root.at("\xff-bad"), kSharesMarker));
  root.write(".~sync-shared", R"({"server_url":"https://archivio.example.it","email":"x"})");
  EXPECT_EQ(find_marked_dir(root.path(), kSharesMarker, kAccount), "target");
  EXPECT_EQ(find_marked_dir(root.at("missing"), kSharesMarker, kAccount), std::nullopt);
}

TEST(IdMarkerTest, ReadTable) {
  struct Case {
    std::string content;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ws-17", "ws-17"},
      {"  ws-17 \n", "ws-17"},
      {"\xC2\xA0"
       "42\t",
       "42"},
      {" \n\t ", std::nullopt},
      {"", std::nullopt},
      {"4\xff", std::nullopt},
      {"a b", "a b"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    dir.write(".~sync-workspace", c.content);
    dir.write(".~sync-share", c.content);
    EXPECT_EQ(read_space_marker(dir.path()), c.expected) << base::quoted(c.content);
    EXPECT_EQ(read_share_marker(dir.path()), c.expected) << base::quoted(c.content);
  }
}

TEST(IdMarkerTest, SpaceMarkerHoldsTheBareId) {
  const TempDir dir;
  EXPECT_EQ(read_space_marker(dir.path()), std::nullopt);
  ASSERT_TRUE(write_space_marker(dir.path(), "ws-9"));
  EXPECT_EQ(dir.read(".~sync-workspace"), "ws-9");
  ASSERT_TRUE(write_space_marker(dir.path(), "7"));
  EXPECT_EQ(dir.read(".~sync-workspace"), "7");
  EXPECT_EQ(read_space_marker(dir.path()), "7");
  EXPECT_EQ(read_share_marker(dir.path()), std::nullopt);
  EXPECT_FALSE(write_space_marker(dir.at("missing"), "7"));
}

}  // namespace
}  // namespace corvessa::service::layout
