/*
 * Pins down the JSON forms a Command is read from and the text it is logged as. Reading is tested
 * through tables of accepted and refused texts, plus a loop over Command::kTags that covers each
 * tag in its object and array form. Another test checks the error for an unknown tag, and the last
 * compares debug_text with exact strings. A new command with fields needs its index added to
 * `with_fields`, or the loop over the tags fails.
 */
#include "service/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvessa::service {
namespace {

namespace json = base::json;

// Goes through the text parser as well as Command::from_json, so malformed JSON and a well-formed
// but wrong command both come back as an error.
std::expected<Command, json::Error> read(std::string_view text) {
  return json::read_text<Command>(text);
}

TEST(CommandReadTest, Accepts) {
  // Rows can name a bare alternative such as Command::Pause{}, because Command's constructor
  // converts it implicitly.
  struct Case {
    std::string_view text;
    Command command;
  };
  // Covers both forms, the tag in a place other than first, and unknown keys, which are ignored
  // even inside `protection`. Fields left out of an expected value keep their defaults, so
  // SetWorkspaceSelected{.id = "w"} matches "selected":false. The threshold 18446744073709551615
  // is 2^64 - 1, the largest value accepted; the next integer is among the refused texts.
  const Case cases[] = {
      {R"({"command":"pause","source":"tray"})", Command::Pause{}},
      {R"({"accept":false,"id":"x","command":"resolve_mass_change"})",
       Command::ResolveMassChange{.id = "x", .accept = false}},
      {R"({"command":"shutdown"})", Command::Shutdown{}},
      {R"({"command":"set_selection","online_only":[],"workspaces":{}})", Command::SetSelection{}},
      {R"({"command":"set_selection","online_only":["f1","f2"],"workspaces":{"w1":true,"w2":false}})",
       Command::SetSelection{.online_only = {"f1", "f2"},
                             .workspaces = {{"w1", true}, {"w2", false}}}},
      {R"({"command":"set_protection","protection":{"delete_threshold":3,"confirm_deletes":true,"exclusions":[]}})",
       Command::SetProtection{{.delete_threshold = 3, .confirm_deletes = true}}},
      {R"({"command":"set_protection","protection":[18446744073709551615,false,["*.tmp"]]})",
       Command::SetProtection{
           {.delete_threshold = 18446744073709551615u, .exclusions = {"*.tmp"}}}},
      {R"({"command":"set_protection","protection":{"exclusions":["a"],"x":1,"confirm_deletes":false,"delete_threshold":0}})",
       Command::SetProtection{{.delete_threshold = 0, .exclusions = {"a"}}}},
      {R"(["retry_uploads"])", Command::RetryUploads{}},
      {R"(["set_share_selected","sh1",true])",
       Command::SetShareSelected{.id = "sh1", .selected = true}},
      {R"(["resolve_mass_change","ws:7|m1",true])",
       Command::ResolveMassChange{.id = "ws:7|m1", .accept = true}},
      {R"(["set_protection",[10,true,[]]])",
       Command::SetProtection{{.delete_threshold = 10, .confirm_deletes = true}}},
      {R"({"command":"set_plesk_backup_selected","selected":true})",
       Command::SetPleskBackupSelected{.selected = true}},
      {R"({"keep":false,"command":"plesk_backup_choice"})",
       Command::PleskBackupChoice{.keep = false}},
      {R"({"command":"resolve_upload_guard","resume":true})",
       Command::ResolveUploadGuard{.resume = true}},
      {R"({"command":"set_workspace_selected","id":"w","selected":false})",
       Command::SetWorkspaceSelected{.id = "w"}},
  };
  for (const Case& c : cases) {
    const auto command = read(c.text);
    // Must stop the test on failure, since the next line dereferences the result. The rows after a
    // failing one are then not run.
    ASSERT_TRUE(command) << c.text << ": " << command.error().message;
    EXPECT_EQ(*command, c.command) << c.text;
  }
}

TEST(CommandReadTest, EveryTagReadsAsItsVariantInOrder) {
  // Positions in Command::Variant of the commands with fields, counted from zero: 3 is
  // ResolveMassChange and 13 is ResolveUploadGuard. Inserting or reordering alternatives shifts
  // these numbers.
  const std::set<std::size_t> with_fields = {3, 6, 7, 8, 9, 10, 12, 13};
  for (std::size_t i = 0; i < Command::kTags.size(); ++i) {
    const std::string tag(Command::kTags[i]);
    // The extra key must not matter: a command without fields still reads, and one with fields
    // fails only because its required fields are absent.
    const auto object = read("{\"command\":\"" + tag + "\",\"extra\":[1]}");
    const auto array = read("[\"" + tag + "\"]");
    if (with_fields.contains(i)) {
      EXPECT_FALSE(object) << tag;
      EXPECT_FALSE(array) << tag;
    } else {
      ASSERT_TRUE(object) << tag;
      ASSERT_TRUE(array) << tag;
      // Compares positions only. Which type a tag stands for is checked by the Accepts table, for
      // the tags listed there.
      EXPECT_EQ(object->variant().index(), i) << tag;
      EXPECT_EQ(array->variant().index(), i) << tag;
    }
  }
}

TEST(CommandReadTest, Refuses) {
  // Tags match exactly, so a capital letter or a trailing space is refused. A repeated key is
  // refused even when both values agree. Values are not converted: "true" is no boolean, and 10.0
  // and 1e1 are no integers although they equal 10. Arrays must have the exact length and order,
  // also for the nested settings, and text after the closing brace is an error.
  const std::string_view cases[] = {
      R"({"command":"resolve_mass_change","id":"x"})",
      R"({"command":"Pause"})",
      R"({"command":"pause ","x":1})",
      R"({"command":"pause","command":"pause"})",
      R"({"source":"tray"})",
      R"({"command":1})",
      R"({"command":"resolve_mass_change","id":"x","accept":true,"id":"y"})",
      R"({"command":"resolve_mass_change","id":7,"accept":true})",
      R"({"command":"resolve_mass_change","id":"x","accept":"true"})",
      R"({"command":"resolve_mass_change","id":"x","accept":null})",
      R"({"command":"set_selection","online_only":[1],"workspaces":{}})",
      R"({"command":"set_selection","online_only":[],"workspaces":{"w":1}})",
      R"({"command":"set_selection","online_only":[],"workspaces":[]})",
      R"({"command":"set_selection","workspaces":{}})",
      R"({"command":"set_protection","protection":{"delete_threshold":-1,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":{"delete_threshold":2.5,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":{"delete_threshold":10.0,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":{"delete_threshold":1e1,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":{"delete_threshold":18446744073709551616,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":{"delete_threshold":10,"confirm_deletes":true}})",
      R"({"command":"set_protection","protection":{"delete_threshold":10,"delete_threshold":10,"confirm_deletes":true,"exclusions":[]}})",
      R"({"command":"set_protection","protection":[10,true]})",
      R"({"command":"set_protection","protection":[10,true,[],1]})",
      R"(["retry_uploads",1])",
      R"(["set_share_selected","sh1"])",
      R"(["set_share_selected","sh1",true,false])",
      R"(["set_share_selected",true,"sh1"])",
      R"([])",
      R"([1])",
      R"("pause")",
      R"(null)",
      R"({"command":"pause"} x)",
  };
  // Checks only that reading fails, not why. A row should break a single rule, otherwise it can
  // keep passing after that rule is lost.
  for (const std::string_view text : cases) EXPECT_FALSE(read(text)) << text;
}

// The fallback text in read_variant lists no tags, so this message has to come from
// json::read_tagged and the table passed to it.
TEST(CommandReadTest, UnknownTagNamesEveryTag) {
  const auto command = read(R"({"command":"reboot"})");
  ASSERT_FALSE(command);
  std::size_t at = 0;
  for (const std::string_view tag : Command::kTags) {
    // Each search starts where the previous tag was found, so the tags must appear in table order,
    // each between backquotes.
    const std::size_t found = command.error().message.find("`" + std::string(tag) + "`", at);
    ASSERT_NE(found, std::string::npos) << tag << " in " << command.error().message;
    at = found;
  }
}

TEST(CommandDebugTextTest, NamesAndFields) {
  struct Case {
    Command command;
    std::string_view text;
  };
  // The expected texts are raw strings, so a backslash in them is a real character. The id made of
  // a, a quote, b and a line break must print with \" and \n as visible escapes, which keeps a log
  // entry on one line. Empty containers print as [] and {}, and nested settings carry their own
  // type name.
  const Case cases[] = {
      {Command::SyncNow{}, "SyncNow"},
      {Command::Pause{}, "Pause"},
      {Command::LegalPageOpened{}, "LegalPageOpened"},
      {Command::Shutdown{}, "Shutdown"},
      {Command::ResolveMassChange{.id = "x", .accept = true},
       R"(ResolveMassChange { id: "x", accept: true })"},
      {Command::SetShareSelected{.id = "a\"b\n", .selected = false},
       R"(SetShareSelected { id: "a\"b\n", selected: false })"},
      {Command::SetSelection{.online_only = {"f1", "f2"}, .workspaces = {{"w1", true}}},
       R"(SetSelection { online_only: ["f1", "f2"], workspaces: {"w1": true} })"},
      {Command::SetSelection{}, R"(SetSelection { online_only: [], workspaces: {} })"},
      {Command::SetProtection{
           {.delete_threshold = 10, .confirm_deletes = true, .exclusions = {"*.tmp"}}},
       R"(SetProtection { protection: ProtectionSettings { delete_threshold: 10, confirm_deletes: true, exclusions: ["*.tmp"] } })"},
      {Command::PleskBackupChoice{.keep = true}, "PleskBackupChoice { keep: true }"},
      {Command::ResolveUploadGuard{.resume = false}, "ResolveUploadGuard { resume: false }"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.command), c.text);
}

}  // namespace
}  // namespace corvessa::service
