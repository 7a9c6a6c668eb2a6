#include "protocol/ransomware.h"

#include <gtest/gtest.h>

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using base::json::write_compact;

TEST(RansomwareList, EmptyObjectMatchesNothingAndWritesDefaults) {
  auto list = read_text<RansomwareList>("{}");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->matches("anything.locked"));
  EXPECT_EQ(write_compact(base::json::to_value(*list)),
            R"({"version":null,"extensions":[],"ransom_notes":[]})");
}

TEST(RansomwareList, Matches) {
  const RansomwareList list{
      .extensions = {".LoCkEd", "", ".", "crypt", " .space"},
      .ransom_notes = {"README_DECRYPT.txt", "leggimi_è_perché.txt", "ΟΔΟΣ"},
  };
  struct Row {
    const char* name;
    bool matches;
  };
  const Row rows[] = {
      {"Report.pdf.LOCKED", true},
      {"x.locked", true},
      {".locked", true},
      {"locked", false},
      {"a.locked.txt", false},
      {"file.lock", false},
      {"file.crypt", false},
      {"a. space", false},
      {"anything.", false},
      {"readme_decrypt.TXT", true},
      {"old_readme_decrypt.txt", false},
      {"readme_decrypt.txt.bak", false},
      {"LEGGIMI_È_PERCHÉ.TXT", true},
      {"οδος", true},  // the final capital sigma lowers to ς on both sides
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(list.matches(row.name), row.matches) << row.name;
}

TEST(RansomwareList, EmptyRansomNoteMatchesOnlyTheEmptyName) {
  const RansomwareList list{.ransom_notes = {""}};
  EXPECT_TRUE(list.matches(""));
  EXPECT_FALSE(list.matches("a"));
}

TEST(RansomwareList, ReadAndWrite) {
  struct Row {
    const char* text;
    const char* written;  // null: the text does not read
  };
  const Row rows[] = {
      {R"({"version":null,"families":0})",
       R"({"version":null,"families":0,"extensions":[],"ransom_notes":[]})"},
      {R"({"families":null,"updated_at":"2026-01-01T00:00:00Z","version":"7"})",
       R"({"version":"7","updated_at":"2026-01-01T00:00:00Z","extensions":[],"ransom_notes":[]})"},
      {R"({"extensions":[".a"],"ransom_notes":["n"],"unknown":1})",
       R"({"version":null,"extensions":[".a"],"ransom_notes":["n"]})"},
      {R"({"extensions":null})", nullptr},
      {R"({"version":3})", nullptr},
      {R"({"families":-1})", nullptr},
      {R"({"ransom_notes":["a",1]})", nullptr},
      {R"({"extensions":[],"extensions":[]})", nullptr},
      {R"([])", R"({"version":null,"extensions":[],"ransom_notes":[]})"},
  };
  for (const Row& row : rows) {
    auto list = read_text<RansomwareList>(row.text);
    if (row.written == nullptr) {
      EXPECT_FALSE(list) << row.text;
      continue;
    }
    ASSERT_TRUE(list) << row.text << ": " << list.error().message;
    const std::string written = write_compact(base::json::to_value(*list));
    EXPECT_EQ(written, row.written);
    EXPECT_EQ(read_text<RansomwareList>(written).value(), *list);
  }
}

}  // namespace
}  // namespace corvessa::protocol
