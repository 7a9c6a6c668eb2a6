/*
 * Checks the identity of a binding, the opening and locking of its state directory, the owner
 * marker in the synchronised folder, and the removal of an account. The tests work on real
 * temporary directories, one for the service's data and one for the folder, and prepare them by
 * planting or deleting files between openings. An opened StateDir keeps its lock while it lives,
 * so a test that opens the same binding twice must let the first one go, unless the refusal is
 * what it checks.
 */
#include "service/account/state_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/testing/planted_pipe.h"

namespace corvessa::service::account {
namespace {

using platform::testing::TempDir;
using Kind = ServiceError::Kind;

constexpr std::string_view kArchiveUrl = "https://archivio.example.it";
constexpr std::string_view kUserEmail = "anna@example.it";

// The two bindings name the same folder and differ only by e-mail, so they have separate state
// directories but compete for one folder.
class StateDirTest : public ::testing::Test {
 protected:
  TempDir data_;
  TempDir folder_;
  Binding ours() const { return Binding::normalised(kArchiveUrl, kUserEmail, folder_.path()); }
  Binding other() const { return Binding::normalised(kArchiveUrl, "bruno@example.it", folder_.path()); }
};

// Letter case in the host and e-mail, outer spaces, closing slashes, links and dot segments do not
// change the key. A path in the address, another e-mail or another folder does.
TEST(BindingTest, KeyEquivalenceTable) {
  TempDir root;
  root.mkdir("real");
  ASSERT_EQ(::symlink(root.at("real").c_str(), root.at("link").c_str()), 0);
  const Binding plain = Binding::normalised(kArchiveUrl, kUserEmail, root.at("real"));
  EXPECT_EQ(plain.key().size(), 16u);
  EXPECT_EQ(plain.key().find_first_not_of("0123456789abcdef"), std::string::npos);
  struct Case {
    std::string url, email, folder;
    bool same;
  };
  const std::vector<Case> cases = {
      {"  HTTPS://Archivio.Example.IT///  ", "  Anna@EXAMPLE.it ", root.at("link"), true},
      {std::string(kArchiveUrl), std::string(kUserEmail), root.at("real/../real/."), true},
      {"https://archivio.example.it/x", std::string(kUserEmail), root.at("real"), false},
      {std::string(kArchiveUrl), "bruno@example.it", root.at("real"), false},
      {std::string(kArchiveUrl), std::string(kUserEmail), root.at("missing"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Binding::normalised(c.url, c.email, c.folder).key() == plain.key(), c.same)
        << c.url << " " << c.folder;
  }
}

// The key names the state directory. If it changed while a disk is away, the next start would look
// elsewhere and miss the state already there.
TEST(BindingTest, AFoldersKeyHoldsWhenTheFolderIsGone) {
  TempDir root;
  root.mkdir("disco");
  root.mkdir("disco/Sync");
  ASSERT_EQ(::symlink(root.at("disco").c_str(), root.at("link").c_str()), 0);
  const std::string plain = Binding::normalised(kArchiveUrl, kUserEmail, root.at("disco/Sync")).key();
  // Spellings of one folder: slashes and dots to spare, a way through a link, and steps through an
  // "x" that does not exist.
  const std::vector<std::string> written = {
      root.at("disco/Sync/"),      root.at("disco/./Sync//"),     root.at("link/Sync"),
      root.at("link/Sync/"),       root.at("link/../disco/Sync"), root.at("disco/x/../Sync"),
      root.at("link/x/../Sync/."),
  };
  for (const std::string& folder : written) {
    EXPECT_EQ(Binding::normalised(kArchiveUrl, kUserEmail, folder).key(), plain) << folder;
  }
  // An unmounted disk: the folder is gone, the way to it partly still there.
  ::rmdir(root.at("disco/Sync").c_str());
  // The same keys must come out now that the last part of each path can no longer be looked up on
  // disk.
  for (const std::string& folder : written) {
    EXPECT_EQ(Binding::normalised(kArchiveUrl, kUserEmail, folder).key(), plain) << folder << " (gone)";
  }
}

TEST_F(StateDirTest, AStateUnderAnEarlierKeyOfTheFolderCounts) {
  EXPECT_FALSE(state_exists(data_.path(), ours()));
  // Written by an older start that keyed the folder as given, slash and all.
  Binding earlier = ours();
  earlier.local_root = folder_.path() + "/";
  data_.mkdir("stati");
  // The directory's name is not the key of ours(), so the binding can be found only by reading
  // through the entries of "stati".
  data_.mkdir("stati/0123456789abcdef");
  data_.write("stati/0123456789abcdef/binding.json", *earlier.to_file_text());
  EXPECT_TRUE(state_exists(data_.path(), ours()));
  EXPECT_FALSE(state_exists(data_.path(), other()));
  // The same account with another folder does not count: account and folder must both match.
  EXPECT_FALSE(state_exists(data_.path(), Binding::normalised(kArchiveUrl, kUserEmail, data_.at("altra"))));
}

TEST_F(StateDirTest, SecondOpenRefusedUntilReleased) {
  auto first = open_state(data_.path(), ours());
  ASSERT_TRUE(first) << first.error().to_compact_json();
  const std::string binding_text = data_.read("stati/" + ours().key() + "/binding.json");
  EXPECT_EQ(binding_text,
            "{\n  \"server_url\": \"https://archivio.example.it\",\n"
            "  \"email\": \"anna@example.it\",\n  \"local_root\": \"" +
                folder_.path() + "\"\n}");
  EXPECT_EQ(data_.mode("stati"), 0700);
  EXPECT_EQ(data_.mode("stati/" + ours().key()), 0700);

  // The lock is tied to the opened file, so a second opening is refused even within the same
  // process.
  auto second = open_state(data_.path(), ours());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), Kind::kAlreadyRunning);

  // The child inherits the first descriptor but opens the lock file anew, so it is refused like
  // any other process. It leaves through _exit, which skips the destructors and exit handlers of
  // the parent's test run.
  const pid_t child = ::fork();
  if (child == 0) {
    auto in_child = open_state(data_.path(), ours());
    ::_exit(!in_child && in_child.error().kind() == Kind::kAlreadyRunning ? 0 : 1);
  }
  int status = 0;
  // Waiting here also matters for the lock: the child holds a copy of the first descriptor, and
  // the lock lasts until every copy is closed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Overwriting the result with an error destroys the StateDir and so closes its descriptor, which
  // frees the lock for the next opening.
  first = std::unexpected(ServiceError(Kind::kInternal));
  auto again = open_state(data_.path(), ours());
  ASSERT_TRUE(again);
  EXPECT_EQ(data_.read("stati/" + ours().key() + "/binding.json"), binding_text);
  EXPECT_EQ(FolderOwner::read(folder_.path()), FolderOwner::normalised(kArchiveUrl, kUserEmail));
}

TEST_F(StateDirTest, OnlyABindingMadeNowMarksItsFolder) {
  // The returned StateDir is a temporary that is gone after this statement, so the later opening
  // finds the lock free.
  ASSERT_TRUE(open_state(data_.path(), ours()));
  EXPECT_EQ(FolderOwner::read(folder_.path()), FolderOwner::normalised(kArchiveUrl, kUserEmail));
  // The disk is away: its empty mount point is not taken for the folder.
  ::unlink(folder_.at(".~sync-owner").c_str());
  // The binding is known and intact by now, and no marker is owed, so open_state leaves the folder
  // as it is.
  ASSERT_TRUE(open_state(data_.path(), ours()));
  EXPECT_FALSE(folder_.exists(".~sync-owner"));
  EXPECT_EQ(FolderOwner::read(folder_.path()), std::nullopt);
}

TEST_F(StateDirTest, APipeInPlaceOfItsFilesNeverHoldsTheOpening) {
  struct Case {
    std::string name;
    // Where the pipe goes, given the folder and the state directory.
    std::function<std::string(const std::string&, const std::string&)> at;
    // The expected error; empty when the opening must succeed in spite of the pipe.
    std::optional<Kind> refused;
  };
  const Case cases[] = {
      {"owner marker",
       [](const std::string& folder, const std::string&) { return folder + "/.~sync-owner"; },
       std::nullopt},
      // A stale temporary, which gives way.
      {"binding being written",
       [](const std::string&, const std::string& state) { return state + "/binding.json.tmp"; },
       std::nullopt},
      {"lock file",
       [](const std::string&, const std::string& state) { return state + "/servizio.lock"; },
       Kind::kInternal},
  };
  for (const Case& c : cases) {
    TempDir data;
    TempDir folder;
    const Binding binding = Binding::normalised(kArchiveUrl, kUserEmail, folder.path());
    const std::string state = data.at("stati/" + binding.key());
    // The directory is made beforehand to give the pipe a place, but without a "binding.json", so
    // open_state goes through writing a new binding.
    std::filesystem::create_directories(state);
    const testing::PlantedPipe pipe(c.at(folder.path(), state));
    ASSERT_TRUE(pipe.made()) << c.name;
    // The outer optional stays empty if the opening never came back, which keeps that case apart
    // from one that returned an error.
    std::optional<std::expected<StateDir, ServiceError>> opened;
    EXPECT_TRUE(pipe.returns_by_itself([&] { opened = open_state(data.path(), binding); }))
        << c.name;
    ASSERT_TRUE(opened) << c.name;
    EXPECT_EQ(opened->has_value(), !c.refused) << c.name;
    if (c.refused && !opened->has_value()) {
      EXPECT_EQ(opened->error().kind(), *c.refused) << c.name;
    }
  }
}

TEST_F(StateDirTest, LockNotInheritedByExec) {
  auto state = open_state(data_.path(), ours());
  ASSERT_TRUE(state);
  // Nothing is executed: the child gets copies of the descriptors with their flags, and it is
  // enough to look at the flags.
  const pid_t child = ::fork();
  if (child == 0) {
    // A started program must not keep the lock: only close-on-exec descriptors.
    for (int fd = 3; fd < 1024; ++fd) {
      // fcntl fails for numbers that are not open. Descriptors without the flag are a failure only
      // if they lead to the lock file.
      if (::fcntl(fd, F_GETFD) >= 0 && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) {
        std::string link(256, '\0');
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no closing zero, so the name is cut to the length it returned.
        const ssize_t n = ::readlink(proc.c_str(), link.data(), link.size());
        if (n > 0 && std::string_view(link.data(), n).ends_with("servizio.lock")) ::_exit(1);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StateDirTest, ForeignOwnerMarker) {
  ASSERT_TRUE(FolderOwner::normalised(kArchiveUrl, "bruno@example.it").write(folder_.path()));
  folder_.write(".DS_Store", "");
  folder_.mkdir(".~sync-staging");
  folder_.write(".~sync-staging/dl-1", "x");
  // Only the client's entries: the folder is taken over and re-marked.
  {
    // The inner scope ends the first StateDir, so the openings below cannot fail because of its
    // lock.
    auto state = open_state(data_.path(), ours());
    ASSERT_TRUE(state);
    EXPECT_EQ(FolderOwner::read(folder_.path()), FolderOwner::normalised(kArchiveUrl, kUserEmail));
  }
  ASSERT_TRUE(FolderOwner::normalised(kArchiveUrl, "bruno@example.it").write(folder_.path()));
  // One file of the user's is enough to turn the takeover above into a refusal.
  folder_.write("tesi.odt", "x");
  for (int attempt = 0; attempt < 2; ++attempt) {  // new, then known binding
    auto state = open_state(data_.path(), ours());
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), Kind::kFolderInUse);
  }
}

TEST_F(StateDirTest, OtherAccountsBindingOfSameFolder) {
  ASSERT_TRUE(open_state(data_.path(), other()));
  ::unlink(folder_.at(".~sync-owner").c_str());
  // The first account's binding still names this folder, but with the marker deleted the folder is
  // truly empty, so it may be taken.
  ASSERT_TRUE(open_state(data_.path(), ours())) << "empty folder";
  ::unlink(folder_.at(".~sync-owner").c_str());
  const Binding third = Binding::normalised(kArchiveUrl, "carla@example.it", folder_.path());
  folder_.write("a.txt", "x");
  // The marker was deleted again, so the refusal can come only from the earlier bindings, now that
  // the folder holds a file.
  auto refused = open_state(data_.path(), third);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::kFolderInUse);
}

TEST_F(StateDirTest, TornBindingIsWrittenAgainAndForgotten) {
  const std::string dir = "stati/" + ours().key();
  ASSERT_TRUE(open_state(data_.path(), ours()));
  const std::string whole = data_.read(dir + "/binding.json");
  // Half of the text cannot be read as a binding, so the next opening takes the path of a new one
  // and restores the same bytes.
  data_.write(dir + "/binding.json", whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(open_state(data_.path(), ours()));
  EXPECT_EQ(data_.read(dir + "/binding.json"), whole);
  EXPECT_FALSE(data_.exists(dir + "/binding.json.tmp"));

  // Address and e-mail are written differently from the stored ones on purpose: they are
  // normalised before the comparison.
  forget_account(data_.path(), "HTTPS://archivio.example.it/", " ANNA@example.it");
  EXPECT_FALSE(data_.exists(dir));
}

// Both folders of the account go, while the same e-mail on another server stays, as does a
// directory whose binding cannot be read.
TEST_F(StateDirTest, ForgetKeepsOtherAccountsAndUnreadable) {
  TempDir second_folder;
  TempDir third_folder;
  ASSERT_TRUE(open_state(data_.path(), ours()));
  ASSERT_TRUE(open_state(data_.path(), Binding::normalised(kArchiveUrl, kUserEmail, second_folder.path())));
  ASSERT_TRUE(open_state(data_.path(),
                         Binding::normalised("https://altro.it", kUserEmail, third_folder.path())));
  data_.mkdir("stati/junk");
  data_.write("stati/junk/binding.json", "{");
  forget_account(data_.path(), kArchiveUrl, kUserEmail);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(data_.at("stati"))) {
    left.push_back(entry.path().filename());
  }
  // Directory order is unspecified, hence the sorting. A key has only the digits 0-9 and a-f, so
  // "junk" comes last.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      Binding::normalised("https://altro.it", kUserEmail, third_folder.path()).key(),
                      "junk"}));
}

// The parent folders are created too, and a longer earlier text is replaced whole, with no
// remainder after the new bytes.
TEST(FirstChoiceTest, WritesFixedBytesOverEarlierFile) {
  TempDir data;
  request_first_choice(data.at("nuova/dati"));
  EXPECT_EQ(data.read("nuova/dati/prima-scelta.json"), "{\"pending\": true}\n");
  data.write("nuova/dati/prima-scelta.json", "altro testo più lungo di prima");
  request_first_choice(data.at("nuova/dati"));
  EXPECT_EQ(data.read("nuova/dati/prima-scelta.json"), "{\"pending\": true}\n");
}

}  // namespace
}  // namespace corvessa::service::account
