/*
 * Exercises the damage check on real files in a temporary directory, comparing directory listings
 * and file contents before and after. The first tests cover what must stay in place: missing,
 * empty, sound and locked databases, and a folder. The others spoil a file, wholly or only in its
 * schema, and expect the new name to be built from the time passed in.
 */
#include "engine/db/set_aside.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>

#include "engine/db/db.h"
#include "engine/db/meta.h"
#include "engine/db/test_dir.h"

namespace corvessa::engine::db {
namespace {

// Fixed, so that the expected file names can be written out in full.
constexpr std::uint64_t kNow = 1700000000123;

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The constant seed gives the same bytes on each run, so a failure can be repeated.
std::string random_bytes(std::size_t count) {
  std::mt19937 engine(42);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine());
  return bytes;
}

// A sorted set makes comparisons independent of the order in which the directory is listed.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A sound database with a table and a row, closed again.
void make_sound_database(const std::filesystem::path& path) {
  auto db = Db::open(path);
  // ASSERT macros return from the enclosing function, so this helper has to return void.
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(db->meta_set("root_id", "r-1").has_value());
}

TEST(SetAside, LeavesWhatIsNotADamagedFileAlone) {
  TestDir dir;
  auto sound = dir / "sound.db";
  make_sound_database(sound);
  auto empty = dir / "empty.db";
  write_file(empty, "");
  // A directory with a database's name must be turned away before SQLite is asked about it.
  std::filesystem::create_directory(dir / "folder.db");
  // Taken once the setup is complete, so any later difference comes from the calls under test.
  const auto before = names_in(dir.path());

  EXPECT_EQ(set_aside_if_damaged(dir / "missing.db", kNow), std::nullopt);
  EXPECT_EQ(set_aside_if_damaged(dir / "folder.db", kNow), std::nullopt);
  EXPECT_EQ(set_aside_if_damaged(sound, kNow), std::nullopt);
  EXPECT_EQ(set_aside_if_damaged(empty, kNow), std::nullopt);  // an empty database

  // Reading a sound database may leave its "-wal" and "-shm" behind; nothing
  // else may change.
  auto after = names_in(dir.path());
  after.erase("sound.db-wal");
  after.erase("sound.db-shm");
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_file(empty), "");
  auto db = Db::open(sound);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(*db->meta_get("root_id"), "r-1");
}

TEST(SetAside, LeavesADatabaseItCannotReadAlone) {
  TestDir dir;
  auto path = dir / "stato.db";
  auto db = Db::open(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // Another connection holding the file exclusively makes the check fail busy.
  ASSERT_TRUE(db->execute("PRAGMA locking_mode=EXCLUSIVE").has_value());
  ASSERT_TRUE(db->tx([](Db& same) { return same.meta_set("k", "v"); }).has_value());

  EXPECT_EQ(set_aside_if_damaged(path, kNow), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(*db->meta_get("k"), "v");
}

TEST(SetAside, MovesADamagedFileAndItsCompanions) {
  TestDir dir;
  auto path = dir / "stato.db";
  // Random bytes lack the header string SQLite looks for, so the file is reported as not a
  // database.
  const std::string garbage = random_bytes(8192);
  write_file(path, garbage);
  write_file(dir / "stato.db-wal", "wal");
  write_file(dir / "stato.db-shm", "shm");

  auto moved = set_aside_if_damaged(path, kNow);

  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, dir / "stato.db.corrotto-1700000000123");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"stato.db.corrotto-1700000000123",
                                                         "stato.db.corrotto-1700000000123-wal",
                                                         "stato.db.corrotto-1700000000123-shm"}));
  // Equal contents show that the file was renamed as it stood, for later inspection.
  EXPECT_EQ(read_file(*moved), garbage);
  // The "-shm" is SQLite's index of the log, which reading the file rebuilds.
  EXPECT_EQ(read_file(dir / "stato.db.corrotto-1700000000123-wal"), "wal");

  // The next open starts afresh.
  auto db = Db::open(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // The fresh database already carries its schema version, whereas the garbage had none to read.
  EXPECT_EQ(*db->meta_get(kMetaSchemaVersion), "1");
  EXPECT_EQ(*db->meta_get("root_id"), std::nullopt);
}

TEST(SetAside, MovesOnlyTheCompanionsThatExist) {
  TestDir dir;
  auto path = dir / "ws-1.db";
  write_file(path, random_bytes(4096));
  write_file(dir / "ws-1.db-shm", "shm");

  // A time of zero still yields one digit, giving the suffix "-0".
  EXPECT_EQ(set_aside_if_damaged(path, 0), dir / "ws-1.db.corrotto-0");
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"ws-1.db.corrotto-0", "ws-1.db.corrotto-0-shm"}));
}

TEST(SetAside, MovesADatabaseWithADamagedSchema) {
  TestDir dir;
  auto path = dir / "stato.db";
  make_sound_database(path);
  // Keep the file header, spoil the schema page behind it.
  std::string bytes = read_file(path);
  // The loop below writes up to index 4095, so the file must be longer than that.
  ASSERT_GT(bytes.size(), 4096u);
  // The first 100 bytes are SQLite's file header. Left intact, they still identify a database, so
  // the damage only shows when the schema is read.
  for (std::size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  write_file(path, bytes);

  EXPECT_EQ(set_aside_if_damaged(path, kNow), dir / "stato.db.corrotto-1700000000123");
}

}  // namespace
}  // namespace corvessa::engine::db
