/*
 * Tests the scan, its look-ups and the file hash, on two kinds of file system. ScanTree builds
 * real trees in a temporary folder and reads them through StdFs, and its run() passes each
 * successful scan to expect_consistent before the test looks at details. FakeFs stands in where a
 * test has to force an error, change a file between two reads or see which calls were made. Tests
 * that fill a LocalScan by hand call index() before they use its look-ups.
 */
#include "engine/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::engine::scan {
namespace {

using platform::DirEntry;
using platform::DirListing;
using platform::FsError;
using platform::FsErrorKind;
using platform::FsKind;
using platform::FsMeta;
using platform::PlatformProfile;
using platform::RelPath;
using platform::StandardRules;
using platform::StdFs;
using platform::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// The chunk size of hash_file, so file sizes written as multiples of it fall exactly on chunk
// borders.
constexpr std::size_t kMiB = 1 << 20;

const StandardRules kLinux(PlatformProfile::kLinux);
const StandardRules kWindows(PlatformProfile::kWindows);

RelPath p(std::string_view text) { return RelPath::parse(text); }

std::vector<std::string> texts(const std::vector<RelPath>& paths) {
  std::vector<std::string> out;
  for (const RelPath& path : paths) out.push_back(path.as_string());
  return out;
}

std::vector<std::string> item_paths(const LocalScan& scan) {
  std::vector<std::string> out;
  for (const LocalItem& item : scan.items) out.push_back(item.path.as_string());
  return out;
}

// What every scan must hold, whatever the tree.
void expect_consistent(const LocalScan& scan) {
  // The ASSERTs here end only this helper, not the calling test. They guard the lines after them:
  // an index is checked against the size before it is used on `items`.
  ASSERT_EQ(scan.by_path().size(), scan.items.size());
  const RelPath* previous = nullptr;
  for (const auto& [path, index] : scan.by_path()) {
    ASSERT_LT(index, scan.items.size());
    EXPECT_EQ(path, scan.items[index].path);
    if (previous != nullptr) {
      EXPECT_LT(*previous, path);
    }
    // The address stays good after the loop step because the index yields a reference to the path
    // inside `items`, not a copy held by the iterator.
    previous = &path;
  }
  // Counts how often each item is named in a folder's list. The last loop wants exactly one for
  // every item; an item that no list names reads as 0 there.
  std::map<RelPath, int> listed_in_parent;
  for (const auto& [folder, indexes] : scan.children) {
    EXPECT_FALSE(indexes.empty()) << folder;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      ASSERT_LT(indexes[i], scan.items.size());
      const RelPath& path = scan.items[indexes[i]].path;
      EXPECT_EQ(path.parent(), folder);
      if (i > 0) {
        // Strictly less, so a folder's list can hold neither a wrong order nor the same name
        // twice.
        EXPECT_LT(scan.items[indexes[i - 1]].path, path);
      }
      ++listed_in_parent[path];
    }
  }
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    const RelPath& path = scan.items[i].path;
    // The root is the scan's starting point and never an item. This also makes it sure that the
    // parent read below exists.
    ASSERT_FALSE(path.is_root());
    EXPECT_EQ(scan.by_path().find(path), i);
    EXPECT_EQ(listed_in_parent[path], 1) << path;
    const RelPath parent = *path.parent();
    if (!parent.is_root()) {
      ASSERT_TRUE(scan.by_path().contains(parent)) << path;
      // An item below the root needs its folder among the items too, and as a folder: a scan may
      // not show the content of something it left out.
      EXPECT_EQ(scan.items[*scan.by_path().find(parent)].meta.kind, FsKind::kDir) << path;
    }
  }
}

// A real tree below a fresh folder, scanned through StdFs.
class ScanTree : public ::testing::Test {
 protected:
  void dir(std::string_view rel) const { tmp_.mkdir(rel); }
  void file(std::string_view rel, std::string_view content = "x") const {
    tmp_.write(rel, content);
  }
  void link(std::string_view rel, std::string_view target) const {
    // The target is stored as written and not checked, so it may be relative or missing.
    ASSERT_EQ(::symlink(std::string(target).c_str(), tmp_.at(rel).c_str()), 0);
  }

  StdFs fs() const { return *StdFs::open(tmp_.path()); }

  // Gives back an empty scan on failure, after recording the failure: ASSERT cannot be used in a
  // function that returns a value.
  LocalScan run(const platform::PlatformRules& rules = kLinux, const Exclusions& exclusions = {},
                const SkipSet& skip = {}) const {
    auto scanned = scan::scan(fs(), rules, exclusions, skip);
    EXPECT_TRUE(scanned.has_value());
    if (!scanned) return {};
    expect_consistent(*scanned);
    return std::move(*scanned);
  }

  TempDir tmp_;
};

// The root's entries take indexes 0 to 3. Then "empty" comes first as the greatest name and adds
// nothing, "b" gives 4, and "a" gives 5 to 7. Of the folders in "a", "y" goes before "x", so
// a/y/deep is 8 and a/x/deep is 9. "empty" has no entry in `children`.
TEST_F(ScanTree, IndexesAFoldersEntriesBeforeDescendingGreatestNameFirst) {
  dir("b");
  file("b/in-b");
  dir("a");
  file("a/in-a");
  dir("a/y");
  file("a/y/deep");
  dir("a/x");
  file("a/x/deep");
  file("c");
  dir("empty");

  const LocalScan scan = run();
  EXPECT_THAT(item_paths(scan), ElementsAre("a", "b", "c", "empty", "b/in-b", "a/in-a", "a/x",
                                            "a/y", "a/y/deep", "a/x/deep"));
  EXPECT_THAT(scan.children,
              ElementsAre(Pair(p(""), ElementsAre(0, 1, 2, 3)), Pair(p("a"), ElementsAre(5, 6, 7)),
                          Pair(p("a/x"), ElementsAre(9)), Pair(p("a/y"), ElementsAre(8)),
                          Pair(p("b"), ElementsAre(4))));
  EXPECT_EQ(scan.by_key().find({"a", "y", "deep"}), 8u);
  EXPECT_THAT(scan.unreadable, IsEmpty());
  EXPECT_THAT(scan.links, IsEmpty());
}

// Upper case comes before lower case, a name before a longer one that starts with it, and the
// non-ASCII name last, since its first UTF-8 byte is above every ASCII byte. No locale takes part.
TEST_F(ScanTree, NamesSortByBytesAndItemsCarryTheirMetadata) {
  file("b", "12345");
  file("B");
  file("\u00E9");
  file("a!");
  dir("a");
  ::chmod(tmp_.at("b").c_str(), 0444);

  const LocalScan scan = run();
  EXPECT_THAT(item_paths(scan), ElementsAre("B", "a", "a!", "b", "\u00E9"));
  struct stat status;
  ASSERT_EQ(::lstat(tmp_.at("b").c_str(), &status), 0);
  const FsMeta& b = scan.items[*scan.by_path().find(p("b"))].meta;
  EXPECT_EQ(b.kind, FsKind::kFile);
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(b.file_id, status.st_ino);
  EXPECT_TRUE(b.readonly);
  EXPECT_EQ(scan.items[*scan.by_path().find(p("a"))].meta.kind, FsKind::kDir);
}

// The names that begin with .~sync-mv- stay, with what lies below them, while other names starting
// with .~ go. A .tmp in the middle of a name does not make it junk, as report.tmp.txt shows.
TEST_F(ScanTree, WorkNamesAndJunk) {
  dir(".~sync-staging");
  file(".~sync-staging/partial");
  dir("sub");
  dir("sub/.~sync-staging");
  file("sub/.~sync-staging/partial");
  file(".~sync-mv-1234");
  dir("sub/.~sync-mv-5678");
  file("sub/.~sync-mv-5678/moved");
  file(".~lock.report.odt#");
  file("sub/.~other");
  file("Thumbs.db");
  file("~$report.docx");
  file("backup~");
  file("film.mkv.part");
  file("report.tmp.txt");

  EXPECT_THAT(item_paths(run()), ElementsAre(".~sync-mv-1234", "report.tmp.txt", "sub",
                                             "sub/.~sync-mv-5678", "sub/.~sync-mv-5678/moved"));
}

// Linux rules that call nothing junk, to show what the scan skips by itself.
class NoJunkRules final : public platform::PlatformRules {
 public:
  // Reported as Linux, so that nothing differs from kLinux but the answers below.
  PlatformProfile profile() const override { return PlatformProfile::kLinux; }
  std::optional<platform::NameIssue> check_name(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<platform::NameIssue> check_path(std::size_t, const RelPath&) const override {
    return std::nullopt;
  }
  // The key is the name itself, so two different names never share one.
  std::string name_key(std::string_view name) const override { return std::string(name); }
  // With nothing called junk, an entry missing from the result was left out by the scan and not by
  // the rules.
  bool is_ignored(std::string_view) const override { return false; }
};

// Tries the name at the root first as a file, then as a folder with content. The same name inside
// "sub" stays an item both times, so it is the place that decides, not the name alone.
TEST_F(ScanTree, StagingNameIsSkippedOnlyAtTheRootWhateverItsKind) {
  dir("sub");
  dir("sub/.~sync-staging");
  file(".~sync-staging");
  EXPECT_THAT(item_paths(run(NoJunkRules())), ElementsAre("sub", "sub/.~sync-staging"));

  ::unlink(tmp_.at(".~sync-staging").c_str());
  dir(".~sync-staging");
  file(".~sync-staging/partial");
  EXPECT_THAT(item_paths(run(NoJunkRules())), ElementsAre("sub", "sub/.~sync-staging"));
}

TEST_F(ScanTree, SymbolicLinksAreReportedNotScanned) {
  dir("real");
  file("real/f");
  dir("real/inner");
  // Points back to a folder above itself: a scan that followed links would go round without end.
  link("real/inner/up", "..");
  link("docs", "real");
  link("dangling", "missing");
  link("build", "real");       // a folder-only pattern does not exclude a link
  link("~$lock", "real/f");    // junk
  link("old.lnk", "real/f");   // excluded
  link("deselected", "real");  // in the skip set

  // Three of the seven links drop out before they are reported: one as junk, one by pattern and
  // one by the skip set. The other four remain.
  const LocalScan scan = run(kLinux, Exclusions({"*.lnk", "build/"}), {{"deselected"}});
  EXPECT_THAT(item_paths(scan), ElementsAre("real", "real/f", "real/inner"));
  // Links come in listing order, folder by folder.
  ASSERT_EQ(scan.links.size(), 4u);
  EXPECT_THAT(texts(scan.links),
              UnorderedElementsAre("build", "dangling", "docs", "real/inner/up"));
  // Its folder is the deepest, so it is listed after the root, whose links are therefore already
  // in the list.
  EXPECT_EQ(scan.links.back(), p("real/inner/up"));
  // Equal only because every folder here could be listed; one that could not would be in
  // `unreadable` and not in `links`.
  EXPECT_EQ(scan.unreadable, scan.links);
  EXPECT_TRUE(scan.is_under_unreadable(p("docs")));
  // Nothing was seen behind the link, so a path below it counts as unseen, whether or not it
  // exists in the target.
  EXPECT_TRUE(scan.is_under_unreadable(p("docs/x")));
  EXPECT_FALSE(scan.is_under_unreadable(p("real/f")));
}

// A pattern without an inner slash cuts node_modules at the root and inside "src" alike. What lies
// in a folder that is cut goes with it, and the siblings stay. "src" is descended into before
// "docs", hence src/main.c before docs/readme.
TEST_F(ScanTree, ExclusionsAndSkipSetCutWholeBranches) {
  dir("node_modules");
  file("node_modules/x.js");
  dir("src");
  dir("src/node_modules");
  file("src/node_modules/y.js");
  file("src/main.log");
  file("src/main.c");
  file("build");  // a file: the folder-only pattern spares it
  dir("Foto");
  file("Foto/a.jpg");
  dir("docs");
  dir("docs/tmp");
  file("docs/tmp/a.txt");
  file("docs/readme");

  const LocalScan scan =
      run(kLinux, Exclusions({"node_modules/", "*.log", "build/", "docs/tmp"}), {{"Foto"}});
  EXPECT_THAT(item_paths(scan), ElementsAre("build", "docs", "src", "src/main.c", "docs/readme"));
}

// Foto.jpg has index 1 and foto.jpg index 2, and both have the key foto.jpg, so the key index has
// three entries for four items and gives 2. Both files remain in `items`.
TEST_F(ScanTree, WindowsKeysGroupNamesThatDifferInCase) {
  file("Foto.jpg");
  file("foto.jpg");
  dir("Docs");
  file("Docs/A.txt");

  const LocalScan scan = run(kWindows);
  EXPECT_THAT(item_paths(scan), ElementsAre("Docs", "Foto.jpg", "foto.jpg", "Docs/A.txt"));
  EXPECT_THAT(scan.by_key(),
              ElementsAre(Pair(PathKey{"docs"}, 0), Pair(PathKey{"docs", "a.txt"}, 3),
                          Pair(PathKey{"foto.jpg"}, 2)));
  EXPECT_EQ(scan.by_key().find({"foto.jpg"}), 2u);
  // find takes a finished key and does not fold it, so a caller has to pass the result of path_key
  // and not the raw names.
  EXPECT_EQ(scan.by_key().find({"Docs"}), std::nullopt);
  EXPECT_EQ(scan.by_key().find({"docs", "b.txt"}), std::nullopt);
  // The skip set is matched by key, not by spelling.
  EXPECT_THAT(item_paths(run(kWindows, {}, {{"docs"}})), ElementsAre("Foto.jpg", "foto.jpg"));
}

// Under the Windows rules "docs" leads to item 1, the folder docs, but "docs/a.txt" leads to item
// 3, which lies in Docs. Entries for a folder and for its content may thus come from different
// folders, and code that goes from one to the other by key has to allow for it.
TEST_F(ScanTree, ASharedKeyBelowTwoFoldersGoesToTheLastInTraversalOrder) {
  dir("Docs");
  file("Docs/A.txt");
  dir("docs");
  file("docs/a.txt");

  const LocalScan scan = run(kWindows);
  // The greater name is descended into first.
  EXPECT_THAT(item_paths(scan), ElementsAre("Docs", "docs", "docs/a.txt", "Docs/A.txt"));
  EXPECT_THAT(scan.by_key(),
              ElementsAre(Pair(PathKey{"docs"}, 1), Pair(PathKey{"docs", "a.txt"}, 3)));
  // Under the Linux rules the same tree has four separate keys, so no item hides another.
  EXPECT_THAT(run(kLinux).by_key(),
              ElementsAre(Pair(PathKey{"Docs"}, 0), Pair(PathKey{"Docs", "A.txt"}, 3),
                          Pair(PathKey{"docs"}, 1), Pair(PathKey{"docs", "a.txt"}, 2)));
}

// The items are deliberately out of path order. index() has to arrive at the order 1, 3, 0, 2
// whether or not `children` was filled in, so the lists are not required for the look-ups tested
// here.
TEST(ScanIndex, AScanPutTogetherByHandIsIndexedAsWell) {
  const FsMeta dir{.kind = FsKind::kDir};
  const FsMeta file{.kind = FsKind::kFile, .size = 1};
  const struct {
    std::string_view name;
    bool with_children;
  } cases[] = {{"with the folders' lists", true}, {"without them", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalScan scan;
    scan.items = {{p("b"), dir}, {p("a"), dir}, {p("b/z"), file}, {p("a/y"), file}};
    // Each list holds indexes into `items` by name order: in the root "a" is item 1 and "b" is
    // item 0, hence {1, 0}.
    if (c.with_children) scan.children = {{p(""), {1, 0}}, {p("a"), {3}}, {p("b"), {2}}};
    scan.index(kLinux);

    std::vector<std::pair<std::string, std::size_t>> ordered;
    for (const auto& [path, index] : scan.by_path()) ordered.emplace_back(path.as_string(), index);
    EXPECT_THAT(ordered, ElementsAre(Pair("a", 1), Pair("a/y", 3), Pair("b", 0), Pair("b/z", 2)));
    EXPECT_EQ(scan.by_path().find(p("b/z")), 2u);
    EXPECT_EQ(scan.by_path().find(p("b/y")), std::nullopt);
    EXPECT_EQ(scan.by_key().find({"a", "y"}), 3u);
    EXPECT_EQ(scan.by_key().find({"a", "x"}), std::nullopt);
  }
}

TEST_F(ScanTree, ARootThatCannotBeListedFailsTheScan) {
  // Opened while the folder still exists, so that the error comes from the listing and not from
  // opening.
  const StdFs gone = fs();
  ASSERT_EQ(::rmdir(tmp_.path().c_str()), 0);
  const auto scanned = scan::scan(gone, kLinux, {}, {});
  ASSERT_FALSE(scanned.has_value());
  // The scan hands on the very error that a direct listing gives, without changing it.
  EXPECT_EQ(scanned.error(), gone.read_dir_links(RelPath()).error());
  EXPECT_EQ(scanned.error().kind, FsErrorKind::kNotFound);
}

// The folder itself stays an item, because only listing it is refused. Its file is not an item but
// counts as unseen, so its absence does not look like a deletion.
TEST_F(ScanTree, AFolderWithoutReadPermissionIsAnUnreadableItem) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  dir("closed");
  file("closed/secret");
  file("open");
  ::chmod(tmp_.at("closed").c_str(), 0);

  const LocalScan scan = run();
  EXPECT_THAT(item_paths(scan), ElementsAre("closed", "open"));
  EXPECT_THAT(texts(scan.unreadable), ElementsAre("closed"));
  EXPECT_TRUE(scan.is_under_unreadable(p("closed/secret")));
}

// The sharp s stays as it is and is not widened to "ss", while ASCII letters are lowered. Linux
// keys keep every name, and the root has a key without components.
TEST(PathKey, KeysEveryComponent) {
  EXPECT_THAT(path_key(kWindows, p("Docs/Stra\u00DFe/FOTO.JPG")),
              ElementsAre("docs", "stra\u00DFe", "foto.jpg"));
  EXPECT_THAT(path_key(kLinux, p("Docs/FOTO.JPG")), ElementsAre("Docs", "FOTO.JPG"));
  EXPECT_THAT(path_key(kLinux, RelPath()), IsEmpty());
}

// A match needs every component of the unreadable path. "a/bc" begins with the text "a/b" but has
// another second component, and a folder above an unreadable path is not itself unreadable. The
// root as unreadable path covers everything, itself included.
TEST(IsUnderUnreadable, MatchesThePathAndWhatLiesBelow) {
  const struct {
    std::vector<std::string_view> unreadable;
    std::string_view path;
    bool under;
  } cases[] = {
      {{"a/b", "c"}, "a/b", true},
      {{"a/b", "c"}, "a/b/x/y", true},
      {{"a/b", "c"}, "c/x", true},
      {{"a/b", "c"}, "a", false},
      {{"a/b", "c"}, "a/bc", false},
      {{"a/b", "c"}, "b/a", false},
      {{"a/b", "c"}, "", false},
      {{}, "a/b", false},
      // Only whole components count.
      {{"a/b/c"}, "a/b", false},
      {{"a/b c"}, "a/b/c", false},
      {{""}, "", true},
      {{""}, "x/y", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.unreadable) << " " << c.path);
    LocalScan scan;
    for (std::string_view unseen : c.unreadable) scan.unreadable.push_back(p(unseen));
    // is_under_unreadable sees the paths added above only after this call.
    scan.index(kLinux);
    EXPECT_EQ(scan.is_under_unreadable(p(c.path)), c.under);
  }
}

TEST_F(ScanTree, HashesARealFile) {
  // Three full chunks and a last one of 17 bytes. The pattern repeats every 251 bytes, which does
  // not divide the chunk size, so the chunks differ and one read twice or out of turn would change
  // the hash.
  std::string content(3 * kMiB + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  file("big", content);

  const auto hashed = hash_file(fs(), p("big"));
  ASSERT_TRUE(hashed.has_value());
  EXPECT_EQ(hashed->hash,
            protocol::ContentHash::of(
                std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  // The first star unwraps the result of the call, the second the optional that would be empty for
  // a missing file.
  EXPECT_EQ(hashed->meta, **fs().metadata(p("big")));
}

// An in-memory LocalFs that can fail listings, change files between reads and
// tell what it was asked.
class FakeFs final : public platform::LocalFs {
 public:
  // A folder without an entry here fails with kNotFound; an empty folder therefore needs an empty
  // DirListing.
  std::map<RelPath, std::expected<DirListing, FsError>> listings;
  std::map<RelPath, FsMeta> metas;
  std::map<RelPath, std::vector<std::uint8_t>> contents;
  std::optional<FsError> metadata_error;
  std::optional<FsError> read_error;
  // Called after every read_at, to change the file under the reader.
  std::function<void()> after_read;

  // Mutable because the calls that they record are const in LocalFs.
  mutable std::vector<RelPath> listed;
  mutable std::vector<std::uint64_t> read_offsets;

  void add_file(const RelPath& path, std::vector<std::uint8_t> content) {
    // The size has to be taken before the content is moved away on the next line.
    metas[path] = file_meta(content.size());
    contents[path] = std::move(content);
  }

  // Time and inode are fixed, so two status reads of an untouched file are equal and a difference
  // can only come from the test.
  static FsMeta file_meta(std::uint64_t size) {
    return FsMeta{.kind = FsKind::kFile, .size = size, .mtime_ns = 7, .file_id = 42};
  }

  std::expected<std::vector<DirEntry>, FsError> read_dir(const RelPath& dir) const override {
    // Goes through read_dir_links, so either way of listing is recorded in `listed` and meets the
    // same errors.
    auto listing = read_dir_links(dir);
    if (!listing) return std::unexpected(listing.error());
    return listing->entries;
  }
  std::expected<DirListing, FsError> read_dir_links(const RelPath& dir) const override {
    listed.push_back(dir);
    auto found = listings.find(dir);
    if (found == listings.end()) return std::unexpected(FsError{"absent", FsErrorKind::kNotFound});
    return found->second;
  }
  std::expected<std::optional<FsMeta>, FsError> metadata(const RelPath& item) const override {
    if (metadata_error) return std::unexpected(*metadata_error);
    auto found = metas.find(item);
    // A missing file is a success without a value, not an error; turning it into kNotFound is left
    // to hash_file.
    if (found == metas.end()) return std::nullopt;
    return found->second;
  }
  std::expected<std::vector<std::uint8_t>, FsError> read_at(const RelPath& file,
                                                            std::uint64_t offset,
                                                            std::size_t max_len) const override {
    // Recorded before a failure is returned, so a refused read shows up in the list too.
    read_offsets.push_back(offset);
    if (read_error) return std::unexpected(*read_error);
    const std::vector<std::uint8_t>& content = contents.at(file);
    // An offset at or past the end gives an empty result, not an error. For 10 bytes, offset 0
    // with a limit of 1 MiB gives bytes 0 to 10, and offset 10 gives none.
    const std::size_t from = std::min<std::size_t>(offset, content.size());
    const std::size_t to = from + std::min(max_len, content.size() - from);
    std::vector<std::uint8_t> out(content.begin() + from, content.begin() + to);
    // Runs once the bytes are copied out, so a change made here is seen only by later calls.
    if (after_read) after_read();
    return out;
  }

  // Scanning and hashing have no need to write. Each changing call that can report an error
  // refuses, so one made by mistake does not pass as done.
  std::expected<void, FsError> create_new(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> append(const RelPath&,
                                      std::span<const std::uint8_t>) const override {
    return refused();
  }
  std::expected<void, FsError> start_sync(const RelPath&, std::uint64_t,
                                          std::uint64_t) const override {
    return refused();
  }
  std::expected<void, FsError> sync_file(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> sync_volume() const override { return refused(); }
  std::expected<void, FsError> create_dir(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> rename_noreplace(const RelPath&, const RelPath&) const override {
    return refused();
  }
  std::expected<void, FsError> rename_noreplace_unflushed(const RelPath&,
                                                          const RelPath&) const override {
    return refused();
  }
  void sync_dir(const RelPath&) const override {}
  std::expected<void, FsError> remove_file(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> remove_dir(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> move_to_trash(const RelPath&) const override { return refused(); }
  std::expected<void, FsError> set_readonly(const RelPath&, bool) const override {
    return refused();
  }
  std::expected<std::string, FsError> move_aside(const RelPath&) const override {
    return std::unexpected(refused().error());
  }
  // The length of the text that root_display gives; the two have to change together.
  std::size_t root_len() const override { return 5; }
  std::string root_display() const override { return "/fake"; }

 private:
  static std::expected<void, FsError> refused() {
    return std::unexpected(FsError{"not in the fake", FsErrorKind::kOther});
  }
};

DirEntry fake_dir(std::string name) {
  return DirEntry{std::move(name), FsMeta{.kind = FsKind::kDir, .file_id = 1}};
}
DirEntry fake_file(std::string name) { return DirEntry{std::move(name), FakeFs::file_meta(1)}; }

TEST(ScanFake, AnUnreadableFolderIsAnItemAndTheScanGoesOn) {
  FakeFs fs;
  // Given out of order on purpose: the scan has to sort what a listing returns. "locked" is also
  // the greater of the two folders, so the failure comes up before "a" is descended into, and a/f
  // proves that the scan goes on.
  fs.listings[p("")] = DirListing{.entries = {fake_file("z"), fake_dir("locked"), fake_dir("a")}};
  fs.listings[p("a")] = DirListing{.entries = {fake_file("f")}};
  fs.listings[p("locked")] = std::unexpected(FsError{"denied", FsErrorKind::kPermissionDenied});

  const auto scan = scan::scan(fs, kLinux, {}, {});
  ASSERT_TRUE(scan.has_value());
  expect_consistent(*scan);
  EXPECT_THAT(item_paths(*scan), ElementsAre("a", "locked", "z", "a/f"));
  EXPECT_THAT(texts(scan->unreadable), ElementsAre("locked"));
  EXPECT_TRUE(scan->is_under_unreadable(p("locked")));
  EXPECT_TRUE(scan->is_under_unreadable(p("locked/x/y")));
  EXPECT_FALSE(scan->is_under_unreadable(p("a/f")));
}

TEST(ScanFake, ARootListingFailureIsTheScansError) {
  FakeFs fs;
  const FsError denied{"denied", FsErrorKind::kPermissionDenied};
  fs.listings[p("")] = std::unexpected(denied);
  const auto scan = scan::scan(fs, kLinux, {}, {});
  ASSERT_FALSE(scan.has_value());
  EXPECT_EQ(scan.error(), denied);
}

// Folders are listed in name order as their parent's entries are indexed, though the greatest is
// descended into first. Hence "a" is listed before "b", and "a/x" only when the entries of "a" are
// indexed, after "b" is done.
TEST(ScanFake, ListsEachFolderOnceAtTheMomentItIsMet) {
  FakeFs fs;
  fs.listings[p("")] =
      DirListing{.entries = {fake_dir("b"), fake_dir("a"), fake_dir("skipped"), fake_dir("out")}};
  fs.listings[p("a")] = DirListing{.entries = {fake_dir("x")}};
  fs.listings[p("a/x")] = DirListing{};
  fs.listings[p("b")] = DirListing{};

  const auto scan = scan::scan(fs, kLinux, Exclusions({"out/"}), {{"skipped"}});
  ASSERT_TRUE(scan.has_value());
  // Excluded and deselected folders are never listed.
  EXPECT_THAT(texts(fs.listed), ElementsAre("", "a", "b", "a/x"));
  EXPECT_THAT(item_paths(*scan), ElementsAre("a", "b", "a/x"));
}

// The pattern has a period of 253, which does not divide the chunk size, so each chunk of a larger
// file starts at another byte.
std::vector<std::uint8_t> bytes(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 253);
  return out;
}

// Only a read shorter than a chunk ends the loop. A file of exactly 1 MiB therefore needs a second
// read, at offset 1 MiB, that returns nothing, while 2 MiB + 1 ends with the single byte of its
// third read.
TEST(HashFile, ReadsWholeChunksUntilAShortOne) {
  struct Case {
    std::size_t size;
    std::vector<std::uint64_t> offsets;
  };
  const std::vector<Case> cases = {
      {0, {0}},
      {10, {0}},
      {kMiB, {0, kMiB}},
      {3 * kMiB, {0, kMiB, 2 * kMiB, 3 * kMiB}},
      {2 * kMiB + 1, {0, kMiB, 2 * kMiB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakeFs fs;
    fs.add_file(p("f"), bytes(c.size));
    const auto hashed = hash_file(fs, p("f"));
    ASSERT_TRUE(hashed.has_value());
    EXPECT_EQ(hashed->hash, protocol::ContentHash::of(bytes(c.size)));
    EXPECT_EQ(hashed->meta, FakeFs::file_meta(c.size));
    EXPECT_EQ(fs.read_offsets, c.offsets);
  }
  FakeFs empty;
  empty.add_file(p("e"), {});
  // Compared with a fixed text and not with ContentHash::of, so a change to the hash itself or to
  // its text form is noticed as well.
  EXPECT_EQ(hash_file(empty, p("e"))->hash.text(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The status alone settles this: the fake has no content for the path either, and its read_at
// would throw.
TEST(HashFile, AMissingFileIsNotFoundWithoutMessage) {
  FakeFs fs;
  const auto hashed = hash_file(fs, p("gone"));
  ASSERT_FALSE(hashed.has_value());
  EXPECT_EQ(hashed.error(), HashError(HashError::Fs{FsError{"", FsErrorKind::kNotFound}}));
}

// Covers the three places where hash_file can meet an error: the read, the status before it and
// the status after it. Each time the caller gets the file system's own error, not Changed.
TEST(HashFile, FailuresOfStatusAndReadPassThrough) {
  const FsError denied{"denied", FsErrorKind::kPermissionDenied};
  {
    FakeFs fs;
    fs.add_file(p("f"), bytes(10));
    fs.read_error = denied;
    EXPECT_EQ(hash_file(fs, p("f")).error(), HashError(HashError::Fs{denied}));
  }
  {
    FakeFs fs;
    fs.add_file(p("f"), bytes(10));
    fs.metadata_error = denied;
    EXPECT_EQ(hash_file(fs, p("f")).error(), HashError(HashError::Fs{denied}));
  }
  {
    // The second status read fails.
    FakeFs fs;
    fs.add_file(p("f"), bytes(10));
    // The error is set only once the first read is done, so the status read before hashing
    // succeeds and the one after it fails.
    fs.after_read = [&fs, denied] { fs.metadata_error = denied; };
    EXPECT_EQ(hash_file(fs, p("f")).error(), HashError(HashError::Fs{denied}));
  }
}

// Each change comes after the first of several chunks, when the first status is already taken. A
// file removed at that point gives Changed, unlike one missing from the start, which gives
// kNotFound. For the shortened content the status stays the same, so only the count of bytes read
// can tell: 2 MiB - 5 instead of 3 MiB.
TEST(HashFile, AFileThatChangesWhileReadIsRefused) {
  const std::vector<std::pair<std::string_view, std::function<void(FakeFs&, FsMeta&)>>> changes = {
      {"removed", [](FakeFs& fs, FsMeta&) { fs.metas.clear(); }},
      {"kind", [](FakeFs&, FsMeta& m) { m.kind = FsKind::kDir; }},
      {"size", [](FakeFs&, FsMeta& m) { m.size += 1; }},
      {"mtime", [](FakeFs&, FsMeta& m) { m.mtime_ns += 1; }},
      {"inode", [](FakeFs&, FsMeta& m) { m.file_id += 1; }},
      {"readonly", [](FakeFs&, FsMeta& m) { m.readonly = true; }},
      {"content shorter than its size",
       [](FakeFs& fs, FsMeta&) { fs.contents[p("f")].resize(2 * kMiB - 5); }},
      {"appended",
       [](FakeFs& fs, FsMeta& m) {
         // An ordinary append: content, size and time move together, so the status agrees with the
         // content again but not with the first status.
         fs.contents[p("f")].push_back(1);
         m.size += 1;
         m.mtime_ns += 1;
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    FakeFs fs;
    fs.add_file(p("f"), bytes(3 * kMiB));
    // The flag lives in the stored function and limits the change to the first read. Otherwise
    // each later chunk would apply it again, and after "removed" the look-up below would create an
    // empty status anew.
    fs.after_read = [&fs, &change, done = false]() mutable {
      if (done) return;
      done = true;
      FsMeta& meta = fs.metas[p("f")];
      change(fs, meta);
    };
    EXPECT_EQ(hash_file(fs, p("f")).error(), HashError(HashError::Changed{}));
  }
}

// Each read adds another full chunk, so a short read never comes and waiting for one would not
// end. The status still says 1 MiB, and the second read already returns more than that, so
// hash_file has to stop after two.
TEST(HashFile, AFileThatKeepsGrowingEndsTheRead) {
  FakeFs fs;
  fs.add_file(p("f"), bytes(kMiB));
  fs.after_read = [&fs] {
    std::vector<std::uint8_t>& content = fs.contents[p("f")];
    content.resize(content.size() + kMiB);
  };
  EXPECT_EQ(hash_file(fs, p("f")).error(), HashError(HashError::Changed{}));
  EXPECT_EQ(fs.read_offsets.size(), 2u);
}

}  // namespace
}  // namespace corvessa::engine::scan
