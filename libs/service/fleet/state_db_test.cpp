/*
 * Checks the file name encoding against exact results and for collisions, then runs the recovery
 * on real files in a temporary directory. The recovery tests share a fixture that sends the log
 * into that same directory, so they can read back what was written.
 */
#include "service/fleet/state_db.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/db/db.h"
#include "platform/testing/temp_dir.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using platform::testing::TempDir;

TEST(DbFileIdTest, KeepsPlainIdsAndEncodesEverythingElseApart) {
  struct Case {
    std::string id;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"ab-C9", "ab-C9"},
      {"", ""},
      {"a.b", "a_2eb"},
      {"a_b", "a_5fb"},
      {"a/b", "a_2fb"},
      {"\xc3\xa8"
       "1",
       "_c3_a81"},
  };
  for (const Case& c : cases) EXPECT_EQ(db_file_id(c.id), c.file) << c.id;

  // Ids that a lossy encoding would fold into one file stay apart.
  const std::vector<std::string> ids = {"a.b",   "a_b",       "a/b",      "a b",
                                        "a_2eb", "a\xc3\xa8", "a\xc3\xa9"};
  // Equal names would merge in the set, so its size matches the list only when the encoding kept
  // all the ids apart.
  std::set<std::string> files;
  for (const std::string& id : ids) files.insert(db_file_id(id));
  EXPECT_EQ(files.size(), ids.size());
}

class RecoverDamagedDbTest : public ::testing::Test {
 protected:
  // The log must be open before the recovery runs, since the tests judge it partly by its log
  // line.
  void SetUp() override { ASSERT_TRUE(logfile::init(dir_.at("logs"))); }
  std::string log() const { return dir_.read("logs/corvessa.log"); }
  TempDir dir_;
};

TEST_F(RecoverDamagedDbTest, SetsADamagedFileAsideAndNamesItInTheLog) {
  dir_.mkdir("stati");
  // A file of 8192 "x" bytes has content but is no database.
  dir_.write("stati/stato.db", std::string(8192, 'x'));
  recover_damaged_db(dir_.at("stati/stato.db"));
  EXPECT_FALSE(dir_.exists("stati/stato.db"));

  const std::string text = log();
  const auto at = text.find("stato locale rovinato: messo da parte come stato.db.corrotto-");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("AVVISO"), std::string::npos);
  // The warning must not reveal the directory, only the file's new name.
  EXPECT_EQ(text.find(dir_.at("stati")), std::string::npos);
  EXPECT_NE(text.find(" e ripreso da capo", at), std::string::npos);
}

TEST_F(RecoverDamagedDbTest, LeavesAHealthyOrMissingDatabaseAlone) {
  {
    // The inner scope closes the database before the recovery looks at it.
    auto db = engine::db::Db::open(dir_.at("stato.db"));
    ASSERT_TRUE(db);
  }
  recover_damaged_db(dir_.at("stato.db"));
  recover_damaged_db(dir_.at("assente.db"));
  EXPECT_TRUE(dir_.exists("stato.db"));
  EXPECT_EQ(log().find("rovinato"), std::string::npos);
}

}  // namespace
}  // namespace corvessa::service::fleet
