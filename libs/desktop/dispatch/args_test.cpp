/*
 * Checks argument decoding with the specs of the real command table, so a changed row shows up
 * here as well as a changed reader. The tables of accepted and refused inputs cover the limits of
 * each type, and the other tests look at decoded values, absent optionals and the exact refusal
 * texts. All of them go through one helper that finds the row, parses the text and calls
 * decode_args.
 */
#include "desktop/dispatch/args.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/parse.h"
#include "desktop/dispatch/command_table.h"

namespace corvessa::desktop {
namespace {

// An unknown command or broken JSON fails the test but does not crash it: a missing row answers an
// error, and unparsable text is decoded as a null value.
std::expected<Args, std::string> decode(std::string_view command, std::string_view args) {
  const CommandRow* row = find_command(command_table(), command);
  EXPECT_NE(row, nullptr) << command;
  if (row == nullptr) return std::unexpected("no row");
  auto value = base::json::parse(args);
  EXPECT_TRUE(value) << args;
  return decode_args(command, row->args, value ? *value : base::json::Value());
}

TEST(DecodeArgsTest, Accepts) {
  struct Case {
    std::string_view command;
    std::string_view args;
    // How many entries Args should hold. Unknown keys and absent or null optionals do not count.
    std::size_t decoded;
  };
  // Inputs at the edge of what is allowed: 65535 is the largest u16, 18446744073709551615 the
  // largest u64 and -9223372036854775808 the smallest i64. In the first set_proxy_manual case
  // `user` is null and `password` missing, so only host and port count, which makes 2. The command
  // `status` declares no arguments, so even `null` in place of an object is accepted, since
  // nothing is looked up in it.
  const Case cases[] = {
      {"status", R"({"x":1})", 0},
      {"status", "null", 0},
      {"finish_setup", R"({"localRoot":"/home/anna/Corvessa"})", 1},
      {"finish_setup", R"({"localRoot":"/p","autostart":false,"confirmUnknownOwner":true})", 3},
      {"set_proxy_manual", R"({"host":"proxy","port":65535,"user":null})", 2},
      {"set_proxy_manual", R"({"host":"proxy","port":0,"user":"u","password":"p"})", 4},
      {"set_protection",
       R"({"deleteThreshold":18446744073709551615,"confirmDeletes":true,"exclusions":[]})", 3},
      {"set_bandwidth", R"({"upKbps":0,"downKbps":18446744073709551615})", 2},
      {"snooze_notifications", R"({"untilMs":-9223372036854775808})", 1},
      {"snooze_notifications", R"({})", 0},
      {"verify_two_factor",
       R"({"url":"u","email":"e","challengeId":"c","method":"recovery_code","code":"1"})", 5},
      {"open_web_link", R"({"kind":"restore_point"})", 1},
      {"set_selection", R"({"onlineOnly":["a","b"],"workspaces":{"w1":true,"w2":false}})", 2},
      {"trash_restore", R"({"ids":[],"workspace":null})", 1},
      {"send_command", R"({"command":{"command":"sync_now","extra":1}})", 1},
  };
  for (const Case& c : cases) {
    auto args = decode(c.command, c.args);
    // The error text is read only when the assertion fails; reading it from a successful result
    // would not be valid.
    ASSERT_TRUE(args) << c.command << " " << c.args << ": " << args.error();
    EXPECT_EQ(args->size(), c.decoded) << c.command << " " << c.args;
  }
}

TEST(DecodeArgsTest, NullOptionalsAreAbsent) {
  auto args =
      decode("finish_setup",
             R"({"localRoot":"/home/anna/Corvessa","autostart":null,"confirmUnknownOwner":null})");
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->get<std::filesystem::path>("localRoot"), "/home/anna/Corvessa");
  // A null pointer tells "not given" apart from a given false, which would be a pointer to false.
  EXPECT_EQ(args->find<bool>("autostart"), nullptr);
  EXPECT_EQ(args->find<bool>("confirmUnknownOwner"), nullptr);
}

TEST(DecodeArgsTest, TypedValues) {
  auto command = decode("send_command", R"({"command":{"command":"pause"}})");
  ASSERT_TRUE(command) << command.error();
  // Lookups name the exact type stored in the variant; asking for another one gives a null pointer
  // even if the key is there.
  EXPECT_EQ(command->get<service::Command>("command"), service::Command(service::Command::Pause{}));

  auto port = decode("set_proxy_manual", R"({"host":"h","port":8080,"password":"s"})");
  ASSERT_TRUE(port) << port.error();
  // The port is stored as std::uint16_t, so looking it up as a wider integer would not find it.
  EXPECT_EQ(port->get<std::uint16_t>("port"), 8080);
  EXPECT_EQ(port->find<std::string>("user"), nullptr);
  EXPECT_EQ(*port->find<std::string>("password"), "s");

  auto method = decode("verify_two_factor",
                       R"({"url":"u","email":"e","challengeId":"c","method":"totp","code":"1"})");
  ASSERT_TRUE(method) << method.error();
  // The argument holds the enumerator, not the text `totp` that was sent.
  EXPECT_EQ(method->get<protocol::TwoFactorMethod>("method"), protocol::TwoFactorMethod::kTotp);

  auto kind = decode("open_web_link", R"({"kind":"email_pec"})");
  ASSERT_TRUE(kind) << kind.error();
  EXPECT_EQ(kind->get<protocol::WebLinkKind>("kind"), protocol::WebLinkKind::kEmailPec);

  // The keys are sent with `workspaces` first, which makes no difference: values are looked up by
  // key.
  auto selection =
      decode("set_selection", R"({"workspaces":{"w":true,"v":false},"onlineOnly":["f"]})");
  ASSERT_TRUE(selection) << selection.error();
  EXPECT_EQ(selection->get<std::vector<std::string>>("onlineOnly"), std::vector<std::string>{"f"});
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // template and the braces. The map is ordered by key, so `w` sent before `v` compares equal.
  EXPECT_EQ((selection->get<std::map<std::string, bool>>("workspaces")),
            (std::map<std::string, bool>{{"v", false}, {"w", true}}));

  auto until = decode("snooze_notifications", R"({"untilMs":-5})");
  ASSERT_TRUE(until) << until.error();
  // Negative values are kept as they are, because the instant is read as a signed integer.
  EXPECT_EQ(until->get<std::int64_t>("untilMs"), -5);
}

// Each refusal must name the command and the key at fault, which shows that decoding stopped at
// the intended argument and not at some other one.
TEST(DecodeArgsTest, Refuses) {
  struct Case {
    std::string_view command;
    std::string_view args;
    // The key that the refusal names.
    std::string_view key;
  };
  // Numbers just or far outside their type: 70000 is above the 65535 of a u16, and
  // 9223372036854775808 is one more than an i64 holds. Nothing is converted or trimmed to fit, so
  // the string "8080", the fraction 8080.5 and the kind " trash" with its leading space are
  // refused. Keys are matched by case too: `URL` does not stand in for `url`.
  const Case cases[] = {
      {"finish_setup", R"({"autostart":true})", "localRoot"},
      {"finish_setup", R"({"localRoot":null})", "localRoot"},
      {"finish_setup", R"({"localRoot":"/p","autostart":"yes"})", "autostart"},
      {"check_server", "[]", "url"},
      {"check_server", R"({"URL":"x"})", "url"},
      {"set_proxy_manual", R"({"host":"h","port":70000})", "port"},
      {"set_proxy_manual", R"({"host":"h","port":8080.5})", "port"},
      {"set_proxy_manual", R"({"host":"h","port":"8080"})", "port"},
      {"set_proxy_manual", R"({"host":"h","port":-1})", "port"},
      // Decoding stops at the first argument of the row.
      {"set_proxy_manual", R"({"port":70000})", "host"},
      {"set_protection", R"({"deleteThreshold":-1,"confirmDeletes":true,"exclusions":[]})",
       "deleteThreshold"},
      {"set_protection", R"({"deleteThreshold":1,"confirmDeletes":true,"exclusions":["a",1]})",
       "exclusions"},
      {"set_bandwidth", R"({"upKbps":1.5,"downKbps":1})", "upKbps"},
      {"set_bandwidth", R"({"upKbps":1,"downKbps":-3})", "downKbps"},
      {"snooze_notifications", R"({"untilMs":9223372036854775808})", "untilMs"},
      {"verify_two_factor",
       R"({"url":"u","email":"e","challengeId":"c","method":"TOTP","code":"1"})", "method"},
      {"verify_two_factor",
       R"({"url":"u","email":"e","challengeId":"c","method":{"totp":null},"code":"1"})", "method"},
      {"open_web_link", R"({"kind":"Trash"})", "kind"},
      {"open_web_link", R"({"kind":" trash"})", "kind"},
      {"set_selection", R"({"onlineOnly":[],"workspaces":{"w":1}})", "workspaces"},
      {"set_selection", R"({"onlineOnly":[],"workspaces":[]})", "workspaces"},
      {"send_command", R"({"command":"pause"})", "command"},
      {"send_command", R"({"command":{"command":"explode"}})", "command"},
      {"send_command", R"({"command":{"command":"set_share_selected","id":"s"}})", "command"},
  };
  for (const Case& c : cases) {
    auto args = decode(c.command, c.args);
    // A case that is wrongly accepted ends the test here, before an error is read that does not
    // exist.
    ASSERT_FALSE(args) << c.command << " " << c.args;
    const std::string& text = args.error();
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    EXPECT_NE(text.find(c.command), std::string::npos) << text;
  }
}

TEST(DecodeArgsTest, RefusalTexts) {
  // The whole text is compared, as callers receive it unchanged as the rejection.
  EXPECT_EQ(decode("finish_setup", "{}").error(),
            "command finish_setup is missing the required key localRoot");
  EXPECT_EQ(decode("set_proxy_manual", R"({"host":"h","port":70000})").error(),
            "invalid argument port of command set_proxy_manual: invalid value: integer `70000`, "
            "expected u16");
  // A reader's error carries the place inside the argument: `[1]` is the second element of the
  // list, counted from zero, where `true` was sent instead of a string.
  EXPECT_EQ(decode("set_selection", R"({"onlineOnly":["a",true],"workspaces":{}})").error(),
            "invalid argument onlineOnly of command set_selection: [1]: invalid type: boolean "
            "`true`, expected a string");
}

}  // namespace
}  // namespace corvessa::desktop
