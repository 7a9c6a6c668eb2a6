#include "protocol/plesk_backup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

std::string folder_with(const std::string& members) {
  return R"({"plesk_backup":{"id":"7","cursor":"c1")" + (members.empty() ? "" : "," + members) +
         "}}";
}

PleskBackupFolder base_folder() {
  return PleskBackupFolder{
      .id = "7",
      .name = "Backup Plesk",
      .read_only = true,
      .size = 0,
      .files = 0,
      .root_id = NodeId("0"),
      .cursor = Cursor("c1"),
  };
}

TEST(PleskBackupInfo, NoFolder) {
  for (const char* text :
       {"{}", R"({"plesk_backup":null})", R"({"Plesk_backup":{"id":1}})", "[]", "[null]"}) {
    auto info = json::read_text<PleskBackupInfo>(text);
    ASSERT_TRUE(info) << text << ": " << info.error().message;
    EXPECT_EQ(info->plesk_backup, std::nullopt) << text;
  }
}

TEST(PleskBackupFolder, Defaults) {
  struct Row {
    std::string text;
    std::function<void(PleskBackupFolder&)> expect;  // how it differs from the base folder
  };
  const Row rows[] = {
      {folder_with(""), [](PleskBackupFolder&) {}},
      {folder_with(R"("read_only":false)"), [](PleskBackupFolder& f) { f.read_only = false; }},
      {folder_with(R"("name":"")"), [](PleskBackupFolder& f) { f.name = ""; }},
      {folder_with(R"("name":"Siti")"), [](PleskBackupFolder& f) { f.name = "Siti"; }},
      {folder_with(R"("size":18446744073709551615,"files":3,"root_id":"r1")"),
       [](PleskBackupFolder& f) {
         f.size = 18446744073709551615ull;
         f.files = 3;
         f.root_id = NodeId("r1");
       }},
      {folder_with(R"("web_url":5,"extra":[{}],"extra":null)"), [](PleskBackupFolder&) {}},
      {R"({"other":{"id":1},"plesk_backup":["7","Siti",false,1,2,"r1","c1"]})",
       [](PleskBackupFolder& f) {
         f.name = "Siti";
         f.read_only = false;
         f.size = 1;
         f.files = 2;
         f.root_id = NodeId("r1");
       }},
  };
  for (const Row& row : rows) {
    auto info = json::read_text<PleskBackupInfo>(row.text);
    ASSERT_TRUE(info) << row.text << ": " << info.error().message;
    ASSERT_TRUE(info->plesk_backup) << row.text;
    PleskBackupFolder expected = base_folder();
    row.expect(expected);
    EXPECT_EQ(*info->plesk_backup, expected) << row.text;
  }
  EXPECT_EQ(plesk_backup_name(), "Backup Plesk");
}

TEST(PleskBackupFolder, Failures) {
  struct Row {
    std::string text;
    const char* message;
  };
  const Row rows[] = {
      {folder_with(R"("size":null)"), "invalid type: null, expected u64"},
      {folder_with(R"("size":-1)"), "invalid value: integer `-1`, expected u64"},
      {folder_with(R"("size":2.5)"), "invalid type: floating point `2.5`, expected u64"},
      {folder_with(R"("files":1e3)"), "invalid type: floating point `1000.0`, expected u64"},
      {folder_with(R"("size":"10")"), R"(invalid type: string "10", expected u64)"},
      {folder_with(R"("files":18446744073709551616)"),
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {folder_with(R"("read_only":null)"), "invalid type: null, expected a boolean"},
      {folder_with(R"("read_only":"true")"), R"(invalid type: string "true", expected a boolean)"},
      {folder_with(R"("name":null)"), "invalid type: null, expected a string"},
      {folder_with(R"("root_id":null)"), "invalid type: null, expected a string"},
      {folder_with(R"("root_id":0)"), "invalid type: integer `0`, expected a string"},
      {folder_with(R"("name":"a","name":"b")"), "duplicate field `name`"},
      {R"({"plesk_backup":{"id":"7"}})", "missing field `cursor`"},
      {R"({"plesk_backup":{"cursor":"c1"}})", "missing field `id`"},
      {R"({"plesk_backup":{}})", "missing field `id`"},
      {R"({"plesk_backup":{"id":7,"cursor":"c1"}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"plesk_backup":null,"plesk_backup":null})", "duplicate field `plesk_backup`"},
      {R"({"plesk_backup":"7"})", R"(invalid type: string "7", expected struct PleskBackupFolder)"},
      {R"({"plesk_backup":["7","n",true,0,0,"0"]})",
       "invalid length 6, expected struct PleskBackupFolder with 7 elements"},
      {R"({"plesk_backup":["7","n",true,0,0,"0","c1",1]})",
       "invalid length 8, expected fewer elements in array"},
      {"[null,null]", "invalid length 2, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct PleskBackupInfo"},
  };
  for (const Row& row : rows) {
    auto info = json::read_text<PleskBackupInfo>(row.text);
    ASSERT_FALSE(info) << row.text;
    EXPECT_EQ(info.error().message, row.message) << row.text;
  }
}

}  // namespace
}  // namespace corvessa::protocol
