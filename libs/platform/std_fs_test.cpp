/*
 * Checks `StdFs` against real temporary folders: the tests arrange items directly on disk, call
 * operations, then look at the disk again without going through `StdFs`. The first tests cover
 * single operations, with their results and errors. The later ones run tables of operations
 * through each entry of `testing::kResolutions`, with links put in the way or the root swapped,
 * and compare snapshots from before and after to show that nothing outside was touched. Many
 * errors are compared whole, so a change to a message text breaks tests as a change of kind does.
 */
#include "platform/std_fs.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

#include "platform/testing/no_openat2.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/trash_home.h"

namespace corvessa::platform {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;
using ::testing::UnorderedElementsAre;

RelPath p(std::string_view text) { return RelPath::parse(text); }

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string text(const std::vector<std::uint8_t>& data) {
  return std::string(data.begin(), data.end());
}

// Takes the error out of a result that must be a failure. Calling `error()` on a success is
// undefined, so a success is recorded as a test failure and a "(success)" error stands in for it,
// which then shows up in the caller's comparison.
template <class T>
FsError error_of(const std::expected<T, FsError>& result) {
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? FsError{"(success)", FsErrorKind::kOther} : result.error();
}

class StdFsTest : public ::testing::Test {
 protected:
  StdFsTest() : fs_(*StdFs::open(root_.path())) {}

  // The path that error messages are expected to end with. It comes from the temporary folder and
  // not from `fs_.path()`, so the messages are checked independently of the class under test.
  std::string abs(std::string_view rel) const { return root_.at(rel); }

  // Must stay above `fs_`: members are initialized in order of declaration, and the constructor
  // opens this folder. In the reverse order of destruction `fs_` also goes first.
  TempDir root_;
  StdFs fs_;
};

TEST(StdFsOpenTest, AcceptsAFolderOrALinkToOne) {
  TempDir dir;
  dir.mkdir("real");
  ASSERT_EQ(::symlink("real", dir.at("link").c_str()), 0);
  ASSERT_TRUE(StdFs::open(dir.at("real")).has_value());
  const auto linked = StdFs::open(dir.at("link"));
  ASSERT_TRUE(linked.has_value());
  // The root is kept as it was given, not resolved to the link's target, so paths and messages
  // show the name the caller chose.
  EXPECT_EQ(linked->root(), dir.at("link"));
  EXPECT_EQ(linked->aside_dir(), std::nullopt);
  // The root's own link is followed wherever the root is looked at.
  const auto meta = linked->metadata(RelPath());
  ASSERT_TRUE(meta.has_value() && meta->has_value());
  EXPECT_EQ((*meta)->kind, FsKind::kDir);
}

TEST(StdFsOpenTest, RefusesAnythingElse) {
  TempDir dir;
  dir.write("file", "");
  EXPECT_EQ(
      error_of(StdFs::open(dir.at("file"))),
      (FsError{"la radice non è una cartella: " + dir.at("file"), FsErrorKind::kNotADirectory}));
  EXPECT_EQ(error_of(StdFs::open(dir.at("missing"))).kind, FsErrorKind::kNotFound);
  // The explicit length keeps the NUL in the string. A system call would stop reading there and
  // see the temporary folder itself, which exists, so only a check on the whole string can make
  // this fail.
  EXPECT_EQ(error_of(StdFs::open(dir.path() + std::string("\0x", 2))).kind, FsErrorKind::kOther);
}

TEST_F(StdFsTest, PathJoinsComponentsToTheRoot) {
  // An `expected` equals a plain value only when it holds one, so these comparisons check for
  // success as well.
  EXPECT_EQ(fs_.path(RelPath()), root_.path());
  EXPECT_EQ(fs_.path(p("a/b c/d")), root_.path() + "/a/b c/d");
  // A root given with a closing slash keeps just that one.
  const auto slashed = StdFs::open(root_.path() + "/");
  ASSERT_TRUE(slashed.has_value());
  EXPECT_EQ(slashed->path(RelPath()), root_.path() + "/");
  EXPECT_EQ(slashed->path(p("a")), root_.path() + "/a");
  EXPECT_EQ(slashed->path(p("a/b c/d")), root_.path() + "/a/b c/d");
  EXPECT_EQ(fs_.root_len(), root_.path().size());
  EXPECT_EQ(fs_.root_display(), root_.path());
}

TEST_F(StdFsTest, RootDisplayReplacesBytesThatAreNotUtf8) {
  root_.mkdir("caf\xFF");
  const auto fs = StdFs::open(abs("caf\xFF"));
  ASSERT_TRUE(fs.has_value());
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD, whose encoding is the three bytes EF BF
  // BD.
  EXPECT_EQ(fs->root_display(), root_.path() + "/caf\xEF\xBF\xBD");
  // The length counts the bytes of the real path and not of the displayed one: "/caf" and the
  // single bad byte add 5, where the display adds 7.
  EXPECT_EQ(fs->root_len(), root_.path().size() + 5);
}

// Every operation, with the path under test in each place that takes one.
std::vector<std::pair<std::string, std::function<std::optional<FsError>(const RelPath&)>>>
all_operations(const StdFs& fs) {
  // Copied into each lambda below, as is `data` where it is used, because the table outlives this
  // call. `fs` is held by reference, so the caller's `StdFs` must live as long as the table.
  const auto failure = [](const auto& result) -> std::optional<FsError> {
    if (result.has_value()) return std::nullopt;
    return result.error();
  };
  const std::vector<std::uint8_t> data = bytes("x");
  return {
      {"read_dir", [&, failure](const RelPath& r) { return failure(fs.read_dir(r)); }},
      {"read_dir_links", [&, failure](const RelPath& r) { return failure(fs.read_dir_links(r)); }},
      {"metadata", [&, failure](const RelPath& r) { return failure(fs.metadata(r)); }},
      {"read_at", [&, failure](const RelPath& r) { return failure(fs.read_at(r, 0, 10)); }},
      {"create_new", [&, failure](const RelPath& r) { return failure(fs.create_new(r)); }},
      {"append", [&, failure, data](const RelPath& r) { return failure(fs.append(r, data)); }},
      {"start_sync", [&, failure](const RelPath& r) { return failure(fs.start_sync(r, 0, 1)); }},
      {"sync_file", [&, failure](const RelPath& r) { return failure(fs.sync_file(r)); }},
      {"create_dir", [&, failure](const RelPath& r) { return failure(fs.create_dir(r)); }},
      {"rename from",
       [&, failure](const RelPath& r) { return failure(fs.rename_noreplace(r, p("b"))); }},
      {"rename to",
       [&, failure](const RelPath& r) { return failure(fs.rename_noreplace(p("a"), r)); }},
      {"remove_file", [&, failure](const RelPath& r) { return failure(fs.remove_file(r)); }},
      {"remove_dir", [&, failure](const RelPath& r) { return failure(fs.remove_dir(r)); }},
      {"move_to_trash", [&, failure](const RelPath& r) { return failure(fs.move_to_trash(r)); }},
      {"set_readonly",
       [&, failure](const RelPath& r) { return failure(fs.set_readonly(r, true)); }},
      {"move_aside", [&, failure](const RelPath& r) { return failure(fs.move_aside(r)); }},
  };
}

// Runs each operation with each bad path on two values, one with its root in place and one whose
// root is gone. The same error from both shows that the name check comes first.
TEST_F(StdFsTest, BadComponentsFailBeforeAnyDiskAccess) {
  root_.write("a", "keep");
  fs_.set_aside_dir(abs("aside"));
  // With its root gone, any disk access would fail as not found instead.
  TempDir dir;
  dir.mkdir("gone");
  StdFs rootless = *StdFs::open(dir.at("gone"));
  rootless.set_aside_dir(dir.at("aside"));
  ASSERT_EQ(::rmdir(dir.at("gone").c_str()), 0);

  // A message quotes the first bad component and then gives the whole path joined with "/". The
  // quoted part is escaped and the path is not: a NUL appears as `\0` inside the quotes and as the
  // raw byte after "in". For a single empty component the joined path is empty too, so the message
  // ends after "in ".
  const struct {
    RelPath path;
    std::string message;
  } cases[] = {
      {RelPath({""}), R"(componente non valido "" in )"},
      {RelPath({"."}), R"(componente non valido "." in .)"},
      {RelPath({".."}), R"(componente non valido ".." in ..)"},
      {RelPath({"x", "..", "b"}), R"(componente non valido ".." in x/../b)"},
      {RelPath({"x", "", "b"}), R"(componente non valido "" in x//b)"},
      {RelPath({"x/y"}), R"(componente non valido "x/y" in x/y)"},
      {RelPath({std::string("x\0y", 3)}),
       "componente non valido \"x\\0y\" in x" + std::string(1, '\0') + "y"},
  };
  for (const StdFs* fs : {&fs_, &rootless}) {
    for (const auto& [name, operation] : all_operations(*fs)) {
      for (const auto& c : cases) {
        const std::optional<FsError> error = operation(c.path);
        ASSERT_TRUE(error.has_value()) << name << " " << c.path;
        EXPECT_EQ(*error, (FsError{c.message, FsErrorKind::kInvalidName})) << name << " " << c.path;
      }
    }
  }
  // "a" is the source of the "rename to" row, so it would have moved if a rename had been tried
  // before its target was checked.
  EXPECT_EQ(root_.read("a"), "keep");
  EXPECT_FALSE(root_.exists("aside"));
}

TEST_F(StdFsTest, RootIsRefusedByEveryChangingOperation) {
  fs_.set_aside_dir(abs("aside"));
  // The calls run while the table is built, in row order, so each operation has been tried on the
  // root before the first check below. The "rename to" row names a source that does not exist: its
  // error shows that the root is refused before the source is looked up.
  const struct {
    std::string_view name;
    std::expected<void, FsError> result;
    FsError error;
  } cases[] = {
      {"rename from",
       fs_.rename_noreplace(RelPath(), p("b")),
       {"impossibile rinominare la radice", FsErrorKind::kPermissionDenied}},
      {"rename to",
       fs_.rename_noreplace(p("a"), RelPath()),
       {"impossibile rinominare la radice", FsErrorKind::kPermissionDenied}},
      {"remove_dir",
       fs_.remove_dir(RelPath()),
       {"impossibile eliminare la radice", FsErrorKind::kPermissionDenied}},
      {"move_to_trash",
       fs_.move_to_trash(RelPath()),
       {"impossibile spostare la radice nel cestino", FsErrorKind::kPermissionDenied}},
      {"remove_file",
       fs_.remove_file(RelPath()),
       {"è una cartella: " + root_.path(), FsErrorKind::kIsADirectory}},
      {"set_readonly",
       fs_.set_readonly(RelPath(), true),
       {"non è un file: " + root_.path(), FsErrorKind::kIsADirectory}},
      {"append",
       fs_.append(RelPath(), bytes("x")),
       {"è una cartella: " + root_.path(), FsErrorKind::kIsADirectory}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.result), c.error) << c.name;
  // These two return a string and bytes, so they do not fit the table, whose results hold no
  // value.
  EXPECT_EQ(error_of(fs_.move_aside(RelPath())),
            (FsError{"impossibile spostare la radice", FsErrorKind::kPermissionDenied}));
  EXPECT_EQ(error_of(fs_.read_at(RelPath(), 0, 1)),
            (FsError{"è una cartella: " + root_.path(), FsErrorKind::kIsADirectory}));
  EXPECT_FALSE(root_.exists("aside"));
}

// The refusal depends on the empty path alone. Were the disk looked at first, these calls would
// fail with "non trovato: " and the root, as other operations do once the root has gone.
TEST_F(StdFsTest, RootRefusalsDoNotNeedTheRootToExist) {
  TempDir dir;
  dir.mkdir("root");
  StdFs fs = *StdFs::open(dir.at("root"));
  fs.set_aside_dir(dir.at("aside"));
  ASSERT_EQ(::rmdir(dir.at("root").c_str()), 0);
  EXPECT_EQ(error_of(fs.remove_dir(RelPath())).message, "impossibile eliminare la radice");
  EXPECT_EQ(error_of(fs.move_to_trash(RelPath())).message,
            "impossibile spostare la radice nel cestino");
  EXPECT_EQ(error_of(fs.move_aside(RelPath())).message, "impossibile spostare la radice");
  EXPECT_EQ(error_of(fs.rename_noreplace(RelPath(), p("a"))).message,
            "impossibile rinominare la radice");
}

TEST_F(StdFsTest, ReadDirLinksSortsEntriesFromLinksAndSkipsTheRest) {
  root_.write("file", "12345");
  root_.mkdir("dir");
  root_.write("bad\xFFname", "");
  ASSERT_EQ(::symlink("file", abs("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", abs("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("file", abs("bad\xFElink").c_str()), 0);
  ASSERT_EQ(::mkfifo(abs("pipe").c_str(), 0644), 0);

  // Links are listed by name without being followed, so a dangling one counts like any other. The
  // names that are not UTF-8, of a file and of a link, and the pipe must appear in neither list,
  // and they must not make the listing fail.
  const auto listing = fs_.read_dir_links(RelPath());
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  for (const DirEntry& entry : listing->entries) names.push_back(entry.name);
  EXPECT_THAT(names, UnorderedElementsAre("file", "dir"));
  EXPECT_THAT(listing->links, UnorderedElementsAre("link", "dangling"));
  for (const DirEntry& entry : listing->entries) {
    // The metadata in a listing has to match what a separate call gives for the same item. The
    // first `*` opens the `expected`, the second the `optional`.
    EXPECT_EQ(entry.meta, **fs_.metadata(p(entry.name))) << entry.name;
  }

  const auto entries = fs_.read_dir(RelPath());
  ASSERT_TRUE(entries.has_value());
  // Unlike the matchers above, this comparison depends on order: two scans of an unchanged folder
  // are expected to give the same sequence.
  EXPECT_EQ(*entries, listing->entries);
}

TEST_F(StdFsTest, ReadDirFailures) {
  root_.write("file", "");
  EXPECT_EQ(error_of(fs_.read_dir(p("missing"))).kind, FsErrorKind::kNotFound);
  // A failure reported by the system carries its English text and error number before the path,
  // unlike the Italian messages for conditions that the class names itself.
  EXPECT_EQ(
      error_of(fs_.read_dir(p("file"))),
      (FsError{"Not a directory (os error 20): " + abs("file"), FsErrorKind::kNotADirectory}));
  root_.mkdir("empty");
  EXPECT_THAT(*fs_.read_dir(p("empty")), ElementsAre());
}

TEST_F(StdFsTest, Metadata) {
  root_.write("file", "12345");
  root_.mkdir("dir");
  ASSERT_EQ(::symlink("file", abs("link").c_str()), 0);

  const auto file = fs_.metadata(p("file"));
  ASSERT_TRUE(file.has_value() && file->has_value());
  EXPECT_EQ((*file)->kind, FsKind::kFile);
  EXPECT_EQ((*file)->size, 5u);
  EXPECT_FALSE((*file)->readonly);
  EXPECT_EQ((**fs_.metadata(p("dir"))).kind, FsKind::kDir);
  EXPECT_EQ((**fs_.metadata(RelPath())).kind, FsKind::kDir);
  // A missing item is a success holding no value, not an error. The same goes for a path that runs
  // through a file, where the system reports ENOTDIR instead of ENOENT.
  EXPECT_EQ(*fs_.metadata(p("missing")), std::nullopt);
  EXPECT_EQ(*fs_.metadata(p("file/below")), std::nullopt);
  // A link as the item itself gives `kOther` here, while `read_at` on such a link gives `kSymlink`
  // with the same text. Callers that tell links apart by kind depend on that difference.
  EXPECT_EQ(error_of(fs_.metadata(p("link"))),
            (FsError{"collegamento simbolico o file speciale non supportato: " + abs("link"),
                     FsErrorKind::kOther}));
}

TEST_F(StdFsTest, ReadAtReadsUpToTheEnd) {
  root_.write("f", "hello world");
  // Reading past the end is a success with fewer bytes or none: from offset 6 of 11 bytes, a limit
  // of 100 gives the last 5. The last two rows guard the arithmetic: the largest `uint64_t` does
  // not fit `off_t`, and the largest `off_t` would overflow once 5 is added.
  const struct {
    std::uint64_t offset;
    std::size_t max_len;
    std::string_view expected;
  } cases[] = {
      {0, 5, "hello"},
      {6, 100, "world"},
      {0, 11, "hello world"},
      {11, 5, ""},
      {100, 5, ""},
      {0, 0, ""},
      {std::numeric_limits<std::uint64_t>::max(), 5, ""},
      {std::uint64_t{std::numeric_limits<off_t>::max()}, 5, ""},
  };
  for (const auto& c : cases) {
    const auto read = fs_.read_at(p("f"), c.offset, c.max_len);
    ASSERT_TRUE(read.has_value()) << c.offset;
    EXPECT_EQ(text(*read), c.expected) << c.offset << " " << c.max_len;
  }
}

TEST_F(StdFsTest, ReadAtCrossesItsChunkSize) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes: 35 gives 245, 36 gives 1. As 251 is an odd prime, no
  // power of two is a multiple of it, so a block of such a size that is lost, doubled or swapped
  // with its neighbour shows up. The extra 17 bytes leave the last block incomplete.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  root_.write("big", big);
  // The largest possible limit means "to the end of the file". A buffer of that size cannot be
  // allocated, so the limit must not be used as the size to reserve.
  const auto all = fs_.read_at(p("big"), 0, std::numeric_limits<std::size_t>::max());
  ASSERT_TRUE(all.has_value());
  // Compared inside EXPECT_TRUE, so a failure does not print megabytes of content.
  EXPECT_TRUE(text(*all) == big);
  // Starts three bytes before the first mebibyte boundary and ends three bytes before the third,
  // so the range crosses two boundaries without starting or ending on one. It stops 20 bytes short
  // of the end of the file, which checks the limit as well.
  const auto tail = fs_.read_at(p("big"), 1024 * 1024 - 3, 2 * 1024 * 1024);
  ASSERT_TRUE(tail.has_value());
  EXPECT_TRUE(text(*tail) == big.substr(1024 * 1024 - 3, 2 * 1024 * 1024));
}

TEST_F(StdFsTest, ReadAtAndAppendRefuseWhatIsNotAFile) {
  root_.write("file", "data");
  root_.mkdir("dir");
  ASSERT_EQ(::symlink("file", abs("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(abs("pipe").c_str(), 0644), 0);
  const struct {
    std::string_view rel;
    FsError error;
  } cases[] = {
      {"dir", {"è una cartella: " + abs("dir"), FsErrorKind::kIsADirectory}},
      {"link",
       {"collegamento simbolico o file speciale non supportato: " + abs("link"),
        FsErrorKind::kSymlink}},
      // A pipe would block the open.
      {"pipe",
       {"collegamento simbolico o file speciale non supportato: " + abs("pipe"),
        FsErrorKind::kOther}},
      {"missing",
       {"No such file or directory (os error 2): " + abs("missing"), FsErrorKind::kNotFound}},
  };
  // Reading, appending and starting a flush must agree on the error for each kind of item, so one
  // table serves all three.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(fs_.read_at(p(c.rel), 0, 10)), c.error) << c.rel;
    EXPECT_EQ(error_of(fs_.append(p(c.rel), bytes("more"))), c.error) << c.rel;
    EXPECT_EQ(error_of(fs_.start_sync(p(c.rel), 0, 4)), c.error) << c.rel;
  }
  // Unchanged content shows that the append through the link did not reach its target. The check
  // after it shows that appending does not create a missing file; that is left to `create_new`.
  EXPECT_EQ(root_.read("file"), "data");
  EXPECT_FALSE(root_.exists("missing"));
}

TEST_F(StdFsTest, CreateNewMakesAnEmptyFileOnlyWhereNothingIs) {
  ASSERT_TRUE(fs_.create_new(p("new")).has_value());
  EXPECT_EQ(root_.read("new"), "");
  // 0666 less the bits of a umask of 022 is 0644. The expectation holds under that umask, as does
  // the one for new folders, 0777 becoming 0755.
  EXPECT_EQ(root_.mode("new"), 0666 & ~022);

  root_.write("existing", "keep");
  EXPECT_EQ(error_of(fs_.create_new(p("existing"))).kind, FsErrorKind::kAlreadyExists);
  EXPECT_EQ(root_.read("existing"), "keep");

  // Not even the target of a dangling link is created.
  ASSERT_EQ(::symlink("target", abs("dangling").c_str()), 0);
  EXPECT_EQ(
      error_of(fs_.create_new(p("dangling"))),
      (FsError{"File exists (os error 17): " + abs("dangling"), FsErrorKind::kAlreadyExists}));
  EXPECT_FALSE(root_.exists("target"));

  // Missing parent folders are not made along the way; the caller creates each level itself.
  EXPECT_EQ(error_of(fs_.create_new(p("no/parent"))).kind, FsErrorKind::kNotFound);
}

TEST_F(StdFsTest, AppendWritesAtTheEnd) {
  ASSERT_TRUE(fs_.create_new(p("f")).has_value());
  ASSERT_TRUE(fs_.append(p("f"), bytes("abc")).has_value());
  // Appending nothing succeeds and leaves the file as it is, so callers need no special case for
  // an empty block.
  ASSERT_TRUE(fs_.append(p("f"), bytes("")).has_value());
  ASSERT_TRUE(fs_.append(p("f"), bytes("def")).has_value());
  EXPECT_EQ(root_.read("f"), "abcdef");
  ASSERT_TRUE(fs_.sync_file(p("f")).has_value());
}

TEST_F(StdFsTest, StartSyncLeavesTheContentAsItIs) {
  root_.write("f", "abcdef");
  // Without write bits an ordinary user cannot open the file for writing, so starting a flush has
  // to work on a descriptor opened for reading.
  ASSERT_EQ(::chmod(abs("f").c_str(), 0444), 0);
  for (const auto& [offset, length] : {std::pair<std::uint64_t, std::uint64_t>{0, 6},
                                       {2, 2},
                                       {4, 0},
                                       // Beyond the end there is nothing to write.
                                       {100, 10}}) {
    EXPECT_TRUE(fs_.start_sync(p("f"), offset, length).has_value()) << offset << "+" << length;
  }
  EXPECT_EQ(root_.read("f"), "abcdef");
  const auto max = std::numeric_limits<std::uint64_t>::max();
  const FsError beyond{"Invalid argument (os error 22): " + abs("f"), FsErrorKind::kOther};
  // An offset or length too large for `off_t` is refused as an invalid argument. `read_at`
  // differs: there such an offset simply lies beyond the end and gives no bytes.
  EXPECT_EQ(error_of(fs_.start_sync(p("f"), max, 1)), beyond);
  EXPECT_EQ(error_of(fs_.start_sync(p("f"), 1, max)), beyond);
}

TEST_F(StdFsTest, SyncFile) {
  root_.write("ro", "x");
  ASSERT_EQ(::chmod(abs("ro").c_str(), 0444), 0);
  // Flushing needs no write permission, so a file can be made read-only first and synced
  // afterwards.
  EXPECT_TRUE(fs_.sync_file(p("ro")).has_value());
  EXPECT_EQ(error_of(fs_.sync_file(p("missing"))).kind, FsErrorKind::kNotFound);
  ASSERT_EQ(::symlink("ro", abs("link").c_str()), 0);
  EXPECT_EQ(error_of(fs_.sync_file(p("link"))).kind, FsErrorKind::kSymlink);
}

// Whether data has reached the disk cannot be seen from here. The test shows only that the call
// succeeds and leaves the content alone.
TEST_F(StdFsTest, SyncVolume) {
  root_.write("f", "x");
  EXPECT_TRUE(fs_.sync_volume().has_value());
  EXPECT_EQ(root_.read("f"), "x");
}

TEST_F(StdFsTest, CreateDir) {
  ASSERT_TRUE(fs_.create_dir(p("d")).has_value());
  EXPECT_EQ(root_.mode("d"), 0777 & ~022);
  EXPECT_EQ(error_of(fs_.create_dir(p("d"))).kind, FsErrorKind::kAlreadyExists);
  EXPECT_EQ(error_of(fs_.create_dir(p("x/y"))).kind, FsErrorKind::kNotFound);
}

TEST_F(StdFsTest, RemoveFile) {
  root_.write("f", "");
  root_.mkdir("d");
  root_.write("ro", "keep");
  ASSERT_EQ(::chmod(abs("ro").c_str(), 0444), 0);
  root_.write("target", "keep");
  // The link's target is read-only so that the removal of the link below also shows whose mode is
  // checked: looking at the target would refuse it.
  ASSERT_EQ(::chmod(abs("target").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("target", abs("link").c_str()), 0);

  EXPECT_TRUE(fs_.remove_file(p("f")).has_value());
  EXPECT_FALSE(root_.exists("f"));
  // Removing what is already gone is an error, so a caller that accepts a missing file has to test
  // for `kNotFound`.
  EXPECT_EQ(error_of(fs_.remove_file(p("f"))),
            (FsError{"non trovato: " + abs("f"), FsErrorKind::kNotFound}));
  EXPECT_EQ(error_of(fs_.remove_file(p("d"))),
            (FsError{"è una cartella: " + abs("d"), FsErrorKind::kIsADirectory}));
  // On POSIX, removing a name depends on the permissions of the folder and not on those of the
  // file, so the system would allow this. The refusal comes from `StdFs`, and clearing the
  // read-only state first lifts it.
  EXPECT_EQ(error_of(fs_.remove_file(p("ro"))),
            (FsError{"file in sola lettura: " + abs("ro"), FsErrorKind::kPermissionDenied}));
  EXPECT_EQ(root_.read("ro"), "keep");
  ASSERT_TRUE(fs_.set_readonly(p("ro"), false).has_value());
  EXPECT_TRUE(fs_.remove_file(p("ro")).has_value());

  // The link goes, not what it points to.
  EXPECT_TRUE(fs_.remove_file(p("link")).has_value());
  EXPECT_FALSE(root_.exists("link"));
  EXPECT_EQ(root_.read("target"), "keep");
}

TEST_F(StdFsTest, RemoveDir) {
  root_.mkdir("empty");
  root_.mkdir("full");
  root_.write("full/x", "");
  root_.write("f", "");
  EXPECT_TRUE(fs_.remove_dir(p("empty")).has_value());
  EXPECT_FALSE(root_.exists("empty"));
  EXPECT_EQ(error_of(fs_.remove_dir(p("empty"))),
            (FsError{"non trovato: " + abs("empty"), FsErrorKind::kNotFound}));
  // Removal is not recursive: a folder must be emptied before it can go, and a refused call leaves
  // its content in place.
  EXPECT_EQ(error_of(fs_.remove_dir(p("full"))).kind, FsErrorKind::kDirNotEmpty);
  EXPECT_TRUE(root_.exists("full/x"));
  EXPECT_EQ(error_of(fs_.remove_dir(p("f"))),
            (FsError{"non è una cartella: " + abs("f"), FsErrorKind::kNotADirectory}));
}

TEST_F(StdFsTest, SetReadonlyChangesOnlyWriteBitsOfFiles) {
  // Switching on clears all three write bits, so 0764 becomes 0544. Switching off gives back only
  // the owner's bit: 0444 becomes 0644, not 0666, and 0464 keeps its group bit as 0664. Other bits
  // stay, as the set-user-ID bit of 04755 does, and a file already in the wanted state is left as
  // it was.
  const struct {
    mode_t before;
    bool on;
    int after;
  } cases[] = {
      {0764, true, 0544},  {0666, true, 0444},  {04755, true, 04555}, {0444, false, 0644},
      {0464, false, 0664}, {0400, false, 0600}, {0644, false, 0644},  {0444, true, 0444},
  };
  root_.write("f", "");
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(abs("f").c_str(), c.before), 0);
    ASSERT_TRUE(fs_.set_readonly(p("f"), c.on).has_value());
    EXPECT_EQ(root_.mode("f"), c.after) << std::oct << c.before << " " << c.on;
    // A file counts as read-only only when nobody has a write bit; a single one left for owner,
    // group or others is enough to make this false.
    EXPECT_EQ((**fs_.metadata(p("f"))).readonly, (c.after & 0222) == 0);
  }
}

TEST_F(StdFsTest, SetReadonlyRefusesWhatIsNotAFile) {
  root_.mkdir("d");
  ASSERT_EQ(::symlink("d", abs("link").c_str()), 0);
  EXPECT_EQ(error_of(fs_.set_readonly(p("d"), true)),
            (FsError{"non è un file: " + abs("d"), FsErrorKind::kIsADirectory}));
  // A link gets the same answer as a folder, not the `kSymlink` of the reading operations. Since
  // chmod follows links, the mode of the folder behind it is checked at the end.
  EXPECT_EQ(error_of(fs_.set_readonly(p("link"), true)),
            (FsError{"non è un file: " + abs("link"), FsErrorKind::kIsADirectory}));
  EXPECT_EQ(error_of(fs_.set_readonly(p("missing"), true)),
            (FsError{"non trovato: " + abs("missing"), FsErrorKind::kNotFound}));
  EXPECT_EQ(root_.mode("d"), 0755);
}

TEST_F(StdFsTest, MoveAsideNeedsTheArea) {
  root_.write("f", "");
  // The area is checked before anything else: the root and a missing item give this error too, and
  // not their own. `fs_` starts without an area, as `open` never sets one.
  const FsError no_area{"area delle copie locali non disponibile", FsErrorKind::kPermissionDenied};
  EXPECT_EQ(error_of(fs_.move_aside(p("f"))), no_area);
  EXPECT_EQ(error_of(fs_.move_aside(RelPath())), no_area);
  EXPECT_EQ(error_of(fs_.move_aside(p("missing"))), no_area);
  EXPECT_TRUE(root_.exists("f"));
}

TEST_F(StdFsTest, MoveAsideKeepsTheRelativeFolders) {
  TempDir area;
  fs_.set_aside_dir(area.path());
  root_.mkdir("a");
  root_.write("a/f.txt", "data");
  EXPECT_EQ(error_of(fs_.move_aside(p("a/missing"))),
            (FsError{"non trovato: " + abs("a/missing"), FsErrorKind::kNotFound}));
  // The item is looked up before folders are made in the area, so a failed call leaves no empty
  // "a" behind.
  EXPECT_FALSE(area.exists("a"));
  // The result is the absolute new path. The folder "a" did not exist in the area and is made
  // there, so items of the same name from different folders stay apart.
  EXPECT_EQ(fs_.move_aside(p("a/f.txt")), area.at("a/f.txt"));
  EXPECT_EQ(area.read("a/f.txt"), "data");
  EXPECT_FALSE(root_.exists("a/f.txt"));
}

// Everything below a folder, links not followed: each name with its kind,
// permission bits and content or link target.
std::map<std::string, std::string> snapshot(const std::string& top) {
  std::map<std::string, std::string> items;
  // The iterator does not enter linked folders by default, so a link stays a single entry and what
  // lies behind it is left out.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string rel = entry.path().string().substr(top.size());
    struct stat status;
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    // `st_mode` holds the type as well as the permission bits, so a file replaced by a folder
    // shows up like a chmod does. Times are left out: merely reading an item may change them.
    std::string description = std::to_string(status.st_mode);
    if (S_ISLNK(status.st_mode)) {
      description += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(status.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      description += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    items.emplace(rel, description);
  }
  return items;
}

// The items that the operations below reach for inside a folder.
void fill(const TempDir& dir, std::string_view folder, std::string_view tag) {
  // With an empty `folder` the items go straight into `dir`. The tag makes the content differ
  // between an inside and an outside folder with the same names.
  const std::string at = std::string(folder) + "/";
  dir.mkdir(folder);
  dir.write(at + "secret", std::string(tag) + " secret");
  dir.write(at + "victim", std::string(tag) + " victim");
  dir.mkdir(at + "emptydir");
  dir.mkdir(at + "sub");
  dir.write(at + "sub/inner", std::string(tag) + " inner");
}

// One operation aimed at an item through a folder that may be a link. `run` gets the whole path
// below the root, such as "docs/secret", and returns the error, or nothing on success.
struct LinkedOperation {
  std::string_view name;
  // The item inside the linked folder that the operation reaches for.
  std::string_view item;
  std::function<std::optional<FsError>(const StdFs&, const RelPath& item)> run;
};

// Drops the value of a result, so operations with different return types fit one function type in
// the table.
template <class T>
std::optional<FsError> failure(const std::expected<T, FsError>& result) {
  if (result.has_value()) return std::nullopt;
  return result.error();
}

// Each item is chosen so that its operation would succeed in a folder made by `fill`: "planted"
// and "made" do not exist yet, "emptydir" is empty, "victim" may go. An empty item means the
// folder itself, which puts the link at the end of the path instead of in the middle.
const LinkedOperation kLinkedOperations[] = {
    {"read_dir", "", [](const StdFs& fs, const RelPath& r) { return failure(fs.read_dir(r)); }},
    {"read_dir_links", "sub",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.read_dir_links(r)); }},
    {"metadata", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.metadata(r)); }},
    {"read_at", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.read_at(r, 0, 100)); }},
    {"create_new", "planted",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.create_new(r)); }},
    {"append", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.append(r, bytes("more"))); }},
    {"start_sync", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.start_sync(r, 0, 1)); }},
    {"sync_file", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.sync_file(r)); }},
    {"create_dir", "made",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.create_dir(r)); }},
    {"rename from", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.rename_noreplace(r, p("taken"))); }},
    {"rename to", "mine.txt",
     [](const StdFs& fs, const RelPath& r) {
       return failure(fs.rename_noreplace(p("mine.txt"), r));
     }},
    {"remove_file", "victim",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.remove_file(r)); }},
    {"remove_dir", "emptydir",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.remove_dir(r)); }},
    {"move_to_trash", "victim",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.move_to_trash(r)); }},
    {"set_readonly", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.set_readonly(r, true)); }},
    {"move_aside", "secret",
     [](const StdFs& fs, const RelPath& r) { return failure(fs.move_aside(r)); }},
};

// Each operation, through each way of resolving, with a link to an outside
// folder at the first and at a deeper level: either there from the start, or
// put in place of a real folder after a first call that succeeded there.
TEST(StdFsLinksTest, NoOperationReachesOutsideTheRootThroughALink) {
  testing::trash_home();
  for (const testing::Resolution& resolution : testing::kResolutions) {
    for (const std::string_view folder : {"docs", "a/docs"}) {
      for (const bool replaced : {false, true}) {
        for (const LinkedOperation& operation : kLinkedOperations) {
          const std::string label = fmt::format("{} {} {} {}", resolution.name, folder,
                                                replaced ? "replaced" : "linked", operation.name);
          // New folders for each combination, since a successful first call changes them. Two
          // places, two ways of planting the link and 16 operations give 64 rounds for each way of
          // resolving.
          TempDir outside;
          TempDir root;
          TempDir area;
          fill(outside, "", "outside");
          root.mkdir("a");
          root.write("mine.txt", "mine");
          StdFs fs = *StdFs::open(root.path(), resolution.primitives);
          fs.set_aside_dir(area.path());
          const RelPath item = operation.item.empty()
                                   ? p(folder)
                                   : p(std::string(folder) + "/" + std::string(operation.item));

          if (replaced) {
            fill(root, folder, "inside");
            // The success shows that the operation works on this path, so the later failure is due
            // to the link alone. It also gives `fs` the chance to remember the real folder, which
            // must not matter once a link has taken its place.
            EXPECT_EQ(operation.run(fs, item), std::nullopt) << label;
            ASSERT_EQ(
                ::rename(root.at(folder).c_str(), root.at(std::string(folder) + ".old").c_str()),
                0);
            // The "rename to" operation has just moved this file away and needs it again as its
            // source.
            root.write("mine.txt", "mine");
          }
          ASSERT_EQ(::symlink(outside.path().c_str(), root.at(folder).c_str()), 0);
          // Taken after the link is in place, so the link itself belongs to the expected state of
          // the root.
          const auto outside_before = snapshot(outside.path());
          const auto root_before = snapshot(root.path());

          // The message names the full path of the item asked for, not the component that is a
          // link, and the kind is the same for every operation, wherever the link sits.
          EXPECT_EQ(operation.run(fs, item),
                    (FsError{"collegamento simbolico o file speciale non supportato: " +
                                 root.at(item.as_string()),
                             FsErrorKind::kSymlink}))
              << label;
          EXPECT_EQ(snapshot(outside.path()), outside_before) << label;
          EXPECT_EQ(snapshot(root.path()), root_before) << label;
        }
      }
    }
  }
}

TEST(StdFsLinksTest, MoveAsideNeverEntersALinkInTheArea) {
  for (const testing::Resolution& resolution : testing::kResolutions) {
    TempDir outside;
    TempDir root;
    TempDir area;
    StdFs fs = *StdFs::open(root.path(), resolution.primitives);
    fs.set_aside_dir(area.path());
    root.mkdir("a");
    root.write("a/f", "mine");
    ASSERT_EQ(::symlink(outside.path().c_str(), area.at("a").c_str()), 0);

    // The folders of the area are walked without following links, just as those below the root
    // are. Here the message names the link in the area, since the item's own path is in order.
    EXPECT_EQ(error_of(fs.move_aside(p("a/f"))),
              (FsError{"collegamento simbolico o file speciale non supportato: " + area.at("a"),
                       FsErrorKind::kSymlink}))
        << resolution.name;
    EXPECT_EQ(root.read("a/f"), "mine");
    EXPECT_TRUE(snapshot(outside.path()).empty()) << resolution.name;
  }
}

TEST(StdFsLinksTest, MoveAsideLeavesWhatLinksInTheMovedTreePointTo) {
  for (const testing::Resolution& resolution : testing::kResolutions) {
    TempDir outside;
    TempDir root;
    TempDir area;
    StdFs fs = *StdFs::open(root.path(), resolution.primitives);
    fs.set_aside_dir(area.path());
    fill(outside, "", "outside");
    // Moving a tree aside makes its read-only files writable. The outside files start without
    // write bits, so following a link while doing this would change their modes and show in the
    // snapshot. The two links cover both ways out: a link straight to a file, and a linked folder
    // that a walk could enter.
    ASSERT_EQ(::chmod(outside.at("secret").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(outside.at("sub/inner").c_str(), 0444), 0);
    root.mkdir("tree");
    root.write("tree/own", "");
    ASSERT_EQ(::chmod(root.at("tree/own").c_str(), 0444), 0);
    ASSERT_EQ(::symlink(outside.at("secret").c_str(), root.at("tree/file-link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.at("sub").c_str(), root.at("tree/folder-link").c_str()), 0);
    const auto outside_before = snapshot(outside.path());

    EXPECT_EQ(fs.move_aside(p("tree")), area.at("tree")) << resolution.name;
    // 0444 with the owner's write bit added is 0644.
    EXPECT_EQ(area.mode("tree/own"), 0644) << resolution.name;
    EXPECT_EQ(snapshot(outside.path()), outside_before) << resolution.name;
  }
}

// Once the root path leads elsewhere, or nowhere, nothing is done there.
TEST(StdFsRootTest, ARootThatNoLongerLeadsToTheFolderOpenedIsUnavailable) {
  const struct {
    std::string_view name;
    // Turns the folder opened at `root` into something else; `outside` is a
    // folder that a link may lead to.
    void (*lose)(const std::string& root, const std::string& outside);
  } cases[] = {
      {"removed",
       [](const std::string& root, const std::string&) { ASSERT_EQ(::rmdir(root.c_str()), 0); }},
      {"replaced by a folder",
       [](const std::string& root, const std::string&) {
         // The folder opened is renamed and not removed, so the descriptor stays usable and
         // operations through it would still succeed. Only looking at the root path again reveals
         // the loss. As the old folder still exists, the new one cannot have the same inode
         // number.
         ASSERT_EQ(::rename(root.c_str(), (root + ".old").c_str()), 0);
         ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
       }},
      {"replaced by a link",
       [](const std::string& root, const std::string& outside) {
         ASSERT_EQ(::rename(root.c_str(), (root + ".old").c_str()), 0);
         // A link is a valid root to open, so its being a link is no reason to fail. What counts
         // is that it leads to a folder with another device and inode than the one opened.
         ASSERT_EQ(::symlink(outside.c_str(), root.c_str()), 0);
       }},
  };
  for (const testing::Resolution& resolution : testing::kResolutions) {
    for (const auto& c : cases) {
      for (const bool root_is_a_link : {false, true}) {
        const std::string label = fmt::format("{} {} {}", resolution.name, c.name, root_is_a_link);
        TempDir dir;
        TempDir outside;
        dir.mkdir("real");
        // A root that the user chose as a link loses its folder when the
        // link is pointed elsewhere.
        const std::string root = root_is_a_link ? dir.at("link") : dir.at("real");
        if (root_is_a_link) {
          ASSERT_EQ(::symlink(dir.at("real").c_str(), root.c_str()), 0);
        }
        StdFs fs = *StdFs::open(root, resolution.primitives);
        fs.set_aside_dir(dir.at("aside"));
        if (root_is_a_link) {
          ASSERT_EQ(::unlink(root.c_str()), 0);
          c.lose(dir.at("real"), outside.path());
          // The link is made again with the same target text, so only what now stands at "real"
          // differs. In the "removed" case it leads nowhere.
          ASSERT_EQ(::symlink(dir.at("real").c_str(), root.c_str()), 0);
        } else {
          c.lose(root, outside.path());
        }
        // What the root path leads to now holds the items the operations
        // reach for.
        struct stat now;
        // "f" is the item under test, while "a" and "b" are the other ends of the two renames.
        // With them in place, an operation that went ahead would find something to act on instead
        // of failing for lack of an item.
        for (const std::string_view name : {"a", "b", "f"}) {
          outside.write(name, "outside");
          // `stat` follows links and fails when the root leads nowhere, and then nothing is
          // written. When the root leads to `outside`, "new" replaces the content just written
          // there, so the snapshot has to come after this loop.
          if (::stat(root.c_str(), &now) == 0)
            std::ofstream(root + "/" + std::string(name)) << "new";
        }
        const auto outside_before = snapshot(outside.path());

        // For the root itself a loss is an answer, not an error: the result holds no value. The
        // metadata of an item below it fails like the other operations in the loop that follows.
        EXPECT_EQ(*fs.metadata(RelPath()), std::nullopt) << label;
        const FsError unavailable{"non trovato: " + root, FsErrorKind::kNotFound};
        EXPECT_EQ(error_of(fs.read_dir(RelPath())), unavailable) << label;
        for (const auto& [name, operation] : all_operations(fs)) {
          // The error names the root and not "f", so a caller can tell a lost root from a single
          // missing item.
          EXPECT_EQ(operation(p("f")), unavailable) << label << " " << name;
        }
        // Takes no path, so it has no row in the table of operations.
        EXPECT_EQ(error_of(fs.sync_volume()), unavailable) << label;
        EXPECT_EQ(snapshot(outside.path()), outside_before) << label;
        // A lost root stops `move_aside` before it makes the area's folder.
        EXPECT_FALSE(dir.exists("aside")) << label;
      }
    }
  }
}

}  // namespace
}  // namespace corvessa::platform
