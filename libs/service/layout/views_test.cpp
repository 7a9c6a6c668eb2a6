/*
 * Pins the exact JSON text of the shares and website-backup views. Each test serialises a
 * default-made view first and a filled one second, and compares the whole string, so a change to a
 * key, to the order in kFields or to the treatment of absent values shows up here. An absent
 * optional is written as null, with its key kept.
 */
#include "service/layout/views.h"

#include <gtest/gtest.h>

namespace corvessa::service::layout {
namespace {

template <class T>
std::string compact(const T& view) {
  return json::write_compact(json::to_value(view));
}

TEST(SharesViewTest, CompactJson) {
  EXPECT_EQ(compact(SharesView()),
            R"({"available":false,"folder_name":null,"aside_folder":null,"shares":[]})");
  // The size is the largest 64-bit value and must keep all its digits; a detour through a double
  // would round it to 18446744073709551616. A file count of 0 is present and must not turn into
  // null, while the second share leaves its optionals unset and does give null.
  const SharesView view{
      .available = true,
      .folder_name = "Condivisi con me",
      .aside_folder = "Condivisi con me/Copie locali non sincronizzate",
      .shares = {{.id = "12",
                  .name = "Report \"Q1\"",
                  .owner = "José",
                  .shared_at = "2026-03-01T10:00:00Z",
                  .edit = true,
                  .selected = true,
                  .folder = "Condivisi con me/Report (di José)",
                  .size = 18446744073709551615u,
                  .files = 0},
                 {.id = "13", .name = "Foto", .owner = "Anna"}},
  };
  // The literal needs its own delimiter because the folder text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(compact(view),
            R"json({"available":true,"folder_name":"Condivisi con me",)json"
            R"json("aside_folder":"Condivisi con me/Copie locali non sincronizzate","shares":[)json"
            R"json({"id":"12","name":"Report \"Q1\"","owner":"José",)json"
            R"json("shared_at":"2026-03-01T10:00:00Z","edit":true,"selected":true,)json"
            R"json("folder":"Condivisi con me/Report (di José)",)json"
            R"json("size":18446744073709551615,"files":0},)json"
            R"json({"id":"13","name":"Foto","owner":"Anna","shared_at":null,"edit":false,)json"
            R"json("selected":false,"folder":null,"size":null,"files":null}]})json");
}

TEST(PleskBackupViewTest, CompactJson) {
  EXPECT_EQ(compact(PleskBackupView()),
            R"({"available":false,"selected":false,"ask_continue":false,"size":0,"files":0,)"
            R"("folder":null,"aside_folder":null,"no_space":null})");
  // Both large sizes exceed 32 bits, and no_space comes out as a nested object.
  const PleskBackupView view{
      .available = true,
      .selected = true,
      .ask_continue = true,
      .size = 5'000'000'000,
      .files = 12,
      .folder = "Backup Plesk",
      .aside_folder = "Backup Plesk - copie locali",
      .no_space = NoSpaceView{.required = 6'073'741'824, .available = 1024},
  };
  EXPECT_EQ(compact(view),
            R"({"available":true,"selected":true,"ask_continue":true,"size":5000000000,)"
            R"("files":12,"folder":"Backup Plesk","aside_folder":"Backup Plesk - copie locali",)"
            R"("no_space":{"required":6073741824,"available":1024}})");
}

}  // namespace
}  // namespace corvessa::service::layout
