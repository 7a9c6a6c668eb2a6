#include "service/layout/plesk_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/testing/temp_dir.h"

namespace corvessa::service::layout {
namespace {

using platform::PlatformProfile;
using platform::StandardRules;
using platform::testing::TempDir;

const StandardRules kRules(PlatformProfile::kLinux);
const RootMarker kOwner{.server_url = "https://archivio.example.it", .email = "anna@example.it"};
const RootMarker kOtherAccount{.server_url = "https://archivio.example.it",
                               .email = "bea@example.it"};

// A copy of the website backups: marked for `marker`, with read-only files
// and a read-only sub-folder.
void make_copy(const TempDir& root, const std::string& name, const RootMarker& marker) {
  root.mkdir(name);
  ASSERT_TRUE(marker.write_file(root.at(name), kPleskMarker));
  root.mkdir(name + "/2026");
  root.write(name + "/2026/sito.tar", "0123456789");
  root.write(name + "/leggimi.txt", "12345");
  ::chmod(root.at(name + "/2026/sito.tar").c_str(), 0444);
  ::chmod(root.at(name + "/leggimi.txt").c_str(), 0444);
  ::chmod(root.at(name + "/2026").c_str(), 0555);
}

// A folder whose path is so long that no name fits below it: every marker
// read fails, whatever the caller's rights.
std::string folder_at_path_limit(const TempDir& root) {
  std::string path = root.path();
  while (path.size() + 201 < 4080) {
    path += "/" + std::string(200, 'd');
    ::mkdir(path.c_str(), 0700);
  }
  path += "/" + std::string(4085 - path.size() - 1, 'p');
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
  return path;
}

TEST(LocalSizeTest, CountsRegularFilesAndSkipsLinks) {
  const TempDir root;
  root.mkdir("copy");
  root.mkdir("copy/sub");
  root.write("copy/a", "0123456789");
  root.write("copy/sub/b", "12345");
  root.write("large", std::string(100'000, 'x'));
  ASSERT_EQ(::symlink(root.at("large").c_str(), root.at("copy/link").c_str()), 0);
  ASSERT_EQ(::symlink(root.path().c_str(), root.at("copy/sub/up").c_str()), 0);
  EXPECT_EQ(local_size(root.at("copy")), 15u);
  EXPECT_EQ(local_size(root.at("missing")), 0u);
  EXPECT_EQ(local_size(root.at("large")), 0u);
}

TEST(MakeWritableTest, GivesTheOwnerBitToWhatHasNoWriteBit) {
  const TempDir root;
  root.mkdir("copy");
  root.mkdir("copy/sub");
  root.write("copy/sub/ro", "x");
  root.write("copy/group", "x");
  root.write("outside", "x");
  ::chmod(root.at("outside").c_str(), 0444);
  ASSERT_EQ(::symlink(root.at("outside").c_str(), root.at("copy/link").c_str()), 0);
  ::chmod(root.at("copy/sub/ro").c_str(), 0444);
  ::chmod(root.at("copy/group").c_str(), 0464);
  ::chmod(root.at("copy/sub").c_str(), 0555);
  ::chmod(root.at("copy").c_str(), 0555);

  make_writable(root.at("copy"));

  EXPECT_EQ(root.mode("copy/sub/ro"), 0644);
  EXPECT_EQ(root.mode("copy/sub"), 0755);
  EXPECT_EQ(root.mode("copy/group"), 0464);
  EXPECT_EQ(root.mode("outside"), 0444);
  EXPECT_EQ(root.mode("copy"), 0555);
}

TEST(RemovePleskFolderTest, MissingFolderIsASuccess) {
  const TempDir root;
  EXPECT_TRUE(remove_plesk_folder(root.at("Backup Plesk"), kOwner));
  root.write("file", "x");
  EXPECT_TRUE(remove_plesk_folder(root.at("file/below"), kOwner));
}

TEST(RemovePleskFolderTest, DeletesTheAccountsReadOnlyCopy) {
  const TempDir root;
  make_copy(root, "Backup Plesk", kOwner);
  ASSERT_TRUE(remove_plesk_folder(root.at("Backup Plesk"), kOwner));
  EXPECT_FALSE(root.exists("Backup Plesk"));
}

TEST(RemovePleskFolderTest, RefusesAFolderThatIsNotTheAccounts) {
  const struct Case {
    const char* what;
    std::optional<std::string> marker;
  } cases[] = {
      {"no marker", std::nullopt},
      {"another account",
       R"({"server_url":"https://archivio.example.it","email":"bea@example.it"})"},
      {"damaged marker", "{\"server_url\":"},
  };
  for (const Case& c : cases) {
    const TempDir root;
    make_copy(root, "Backup Plesk", kOwner);
    if (c.marker) {
      root.write("Backup Plesk/.~sync-plesk-backup", *c.marker);
    } else {
      ::unlink(root.at("Backup Plesk/.~sync-plesk-backup").c_str());
    }
    const auto removed = remove_plesk_folder(root.at("Backup Plesk"), kOwner);
    ASSERT_FALSE(removed) << c.what;
    EXPECT_TRUE(removed.error().not_ours) << c.what;
    EXPECT_EQ(removed.error().error,
              (platform::FsError{std::string(kNotOurs), platform::FsErrorKind::kPermissionDenied}));
    EXPECT_EQ(root.read("Backup Plesk/2026/sito.tar"), "0123456789") << c.what;
    EXPECT_EQ(root.mode("Backup Plesk/2026/sito.tar"), 0444) << c.what;
  }
}

TEST(RemovePleskFolderTest, UnreadableMarkerIsNoRefusal) {
  const TempDir root;
  const std::string folder = folder_at_path_limit(root);
  const auto removed = remove_plesk_folder(folder, kOwner);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(removed.error().not_ours);
  EXPECT_EQ(removed.error().error.kind, platform::FsErrorKind::kPathTooLong);
  struct stat status;
  EXPECT_EQ(::lstat(folder.c_str(), &status), 0);
}

TEST(RemovePleskFolderTest, FailedDeletionIsNoRefusal) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const TempDir root;
  root.mkdir("top");
  make_copy(root, "top/Backup Plesk", kOwner);
  ::chmod(root.at("top").c_str(), 0555);
  const auto removed = remove_plesk_folder(root.at("top/Backup Plesk"), kOwner);
  ::chmod(root.at("top").c_str(), 0755);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(removed.error().not_ours);
  EXPECT_EQ(removed.error().error.kind, platform::FsErrorKind::kPermissionDenied);
  EXPECT_TRUE(root.exists("top/Backup Plesk"));
}

TEST(ArchivePleskFolderTest, SetsTheCopyAsideWithDateAndCounter) {
  const TempDir root;
  const std::string archive = root.at("Non più sincronizzati");
  make_copy(root, "Backup Plesk", kOwner);
  root.mkdir("Backup Plesk/.~sync-staging");
  root.write("Backup Plesk/.~sync-staging/part", "x");

  auto first =
      archive_plesk_folder(root.at("Backup Plesk"), archive, "2026-12-14", kOwner, kRules);
  ASSERT_TRUE(first) << first.error().error;
  EXPECT_EQ(*first, "Backup Plesk (2026-12-14)");
  const std::string moved = "Non più sincronizzati/Backup Plesk (2026-12-14)";
  EXPECT_FALSE(root.exists("Backup Plesk"));
  EXPECT_EQ(root.read(moved + "/2026/sito.tar"), "0123456789");
  EXPECT_FALSE(root.exists(moved + "/.~sync-plesk-backup"));
  EXPECT_FALSE(root.exists(moved + "/.~sync-staging"));
  EXPECT_EQ(root.mode(moved + "/2026/sito.tar"), 0644);
  EXPECT_EQ(root.mode(moved + "/2026"), 0755);

  make_copy(root, "Backup Plesk", kOwner);
  auto second =
      archive_plesk_folder(root.at("Backup Plesk"), archive, "2026-12-14", kOwner, kRules);
  ASSERT_TRUE(second) << second.error().error;
  EXPECT_EQ(*second, "Backup Plesk (2026-12-14) (2)");
  EXPECT_TRUE(root.exists(moved + "/leggimi.txt"));
}

TEST(ArchivePleskFolderTest, CreatesMissingParentsOfTheArchive) {
  const TempDir root;
  make_copy(root, "Backup Plesk", kOwner);
  auto archived =
      archive_plesk_folder(root.at("Backup Plesk"), root.at("a/b"), "1970-01-01", kOwner, kRules);
  ASSERT_TRUE(archived);
  EXPECT_TRUE(root.exists("a/b/Backup Plesk (1970-01-01)/leggimi.txt"));
}

TEST(ArchivePleskFolderTest, RefusesAnotherAccountsFolder) {
  const TempDir root;
  make_copy(root, "Backup Plesk", kOtherAccount);
  const auto archived = archive_plesk_folder(root.at("Backup Plesk"), root.at("Archivio"),
                                             "2026-12-14", kOwner, kRules);
  ASSERT_FALSE(archived);
  EXPECT_TRUE(archived.error().not_ours);
  EXPECT_EQ(archived.error().error.message, kNotOurs);
  EXPECT_TRUE(root.exists("Backup Plesk/.~sync-plesk-backup"));
  EXPECT_FALSE(root.exists("Archivio"));
}

TEST(ArchivePleskFolderTest, OtherFailuresAreNoRefusal) {
  const TempDir root;
  make_copy(root, "Backup Plesk", kOwner);
  root.write("file", "x");
  const auto under_file = archive_plesk_folder(root.at("Backup Plesk"), root.at("file/Archivio"),
                                               "2026-12-14", kOwner, kRules);
  ASSERT_FALSE(under_file);
  EXPECT_FALSE(under_file.error().not_ours);
  EXPECT_TRUE(root.exists("Backup Plesk/.~sync-plesk-backup"));

  const auto unreadable = archive_plesk_folder(folder_at_path_limit(root), root.at("Archivio"),
                                               "2026-12-14", kOwner, kRules);
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().not_ours);
}

TEST(ArchivePleskFolderTest, RefusesANameThatIsNotUtf8) {
  const TempDir root;
  make_copy(root, "\xff", kOwner);
  const auto archived =
      archive_plesk_folder(root.at("\xff"), root.at("Archivio"), "2026-12-14", kOwner, kRules);
  ASSERT_FALSE(archived);
  EXPECT_FALSE(archived.error().not_ours);
  EXPECT_EQ(archived.error().error, (platform::FsError{"nome della cartella non valido",
                                                       platform::FsErrorKind::kInvalidName}));
  EXPECT_TRUE(root.exists("\xff/leggimi.txt"));
}

}  // namespace
}  // namespace corvessa::service::layout
