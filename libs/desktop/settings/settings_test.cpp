/*
 * Fixes the text form of Settings in memory, without any file. Records are turned into text by
 * to_file_text and compared byte for byte, then read back by from_file_text, which must return an
 * equal record or, for any fault, nothing at all. The numeric cases sit on both sides of each
 * range's edge. The last test covers configured, which gives an account only when its three fields
 * are present.
 */
#include "desktop/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvessa::desktop::settings {
namespace {

// The exact bytes of a record with nothing set: two-space indent, keys in table order and no
// newline at the end. A new key needs a line here and in the full text further down.
constexpr std::string_view kEmptyText = R"({
  "language": null,
  "device_id": null,
  "server_url": null,
  "email": null,
  "local_root": null,
  "last_server_url": null,
  "wiped": null,
  "share_review_dismissed_ms": null,
  "update_channel": null,
  "update_site": null,
  "notifications": null,
  "proxy_mode": null,
  "proxy_url": null,
  "links": null,
  "delete_threshold": null,
  "confirm_deletes": null,
  "exclusions": null,
  "theme": null,
  "bandwidth_up_kbps": null,
  "bandwidth_down_kbps": null,
  "proxy_host": null,
  "proxy_port": null,
  "proxy_user": null,
  "notify_shares": null,
  "notify_revoked": null,
  "notify_conflicts": null,
  "notify_errors": null,
  "notify_snooze_until_ms": null,
  "welcome_shown": null
})";

// Gives every field a value that is easy to lose: false and 0, which must not turn into absent,
// quotes that need escaping, spaces that must not be trimmed, a negative time, and the largest
// values of delete_threshold and proxy_port. Designated initialisers have to follow the order in
// which Settings declares its fields.
Settings every_field() {
  return Settings{
      .language = "en",
      .device_id = "0b7f3c1e-9d2a-4c4e-8f00-3a1b2c3d4e5f",
      .server_url = "https://archivio.example",
      .email = "mario@example.it",
      .local_root = "/home/mario/Corvessa \"archivio\"",
      .last_server_url = "https://vecchio.example",
      .wiped = true,
      .share_review_dismissed_ms = -5,
      .update_channel = " beta ",
      .update_site = "https://aggiornamenti.example",
      .notifications = false,
      .proxy_mode = "manual",
      .proxy_url = "http://proxy.example:3128",
      .links = std::map<std::string, std::string>{{"b", "https://b.example"},
                                                  {"\xC3\xA9t\xC3\xA9", "https://e.example"},
                                                  {"Z", "https://z.example"},
                                                  {"a", "https://a.example"}},
      .delete_threshold = 18446744073709551615u,
      .confirm_deletes = false,
      .exclusions = std::vector<std::string>{"*.tmp", "build/"},
      .theme = "dark",
      .bandwidth_up_kbps = 512,
      .bandwidth_down_kbps = 0,
      .proxy_host = "proxy.example",
      .proxy_port = 65535,
      .proxy_user = "mario",
      .notify_shares = false,
      .notify_revoked = true,
      .notify_conflicts = false,
      .notify_errors = true,
      .notify_snooze_until_ms = 1767225600000,
      .welcome_shown = false,
  };
}

TEST(SettingsText, TheEmptyRecordWritesEveryKeyAsNull) {
  EXPECT_EQ(Settings{}.to_file_text(), kEmptyText);
}

TEST(SettingsText, EveryFieldIsWrittenInTableOrderAndReadsBack) {
  const Settings settings = every_field();
  const auto text = settings.to_file_text();
  ASSERT_TRUE(text);
  // The links come out in the map's byte order, not the order given above: "Z" is 0x5A, "a" is
  // 0x61 and "é" starts with 0xC3, so it is last. Non-ASCII letters are written as they are, not
  // as escapes.
  EXPECT_EQ(*text, R"({
  "language": "en",
  "device_id": "0b7f3c1e-9d2a-4c4e-8f00-3a1b2c3d4e5f",
  "server_url": "https://archivio.example",
  "email": "mario@example.it",
  "local_root": "/home/mario/Corvessa \"archivio\"",
  "last_server_url": "https://vecchio.example",
  "wiped": true,
  "share_review_dismissed_ms": -5,
  "update_channel": " beta ",
  "update_site": "https://aggiornamenti.example",
  "notifications": false,
  "proxy_mode": "manual",
  "proxy_url": "http://proxy.example:3128",
  "links": {
    "Z": "https://z.example",
    "a": "https://a.example",
    "b": "https://b.example",
    "été": "https://e.example"
  },
  "delete_threshold": 18446744073709551615,
  "confirm_deletes": false,
  "exclusions": [
    "*.tmp",
    "build/"
  ],
  "theme": "dark",
  "bandwidth_up_kbps": 512,
  "bandwidth_down_kbps": 0,
  "proxy_host": "proxy.example",
  "proxy_port": 65535,
  "proxy_user": "mario",
  "notify_shares": false,
  "notify_revoked": true,
  "notify_conflicts": false,
  "notify_errors": true,
  "notify_snooze_until_ms": 1767225600000,
  "welcome_shown": false
})");
  // 18446744073709551615 is 2^64 - 1. Read through a double it would be rounded to 2^64, so
  // equality here also shows that integers keep their full precision.
  EXPECT_EQ(Settings::from_file_text(*text), settings);
}

TEST(SettingsText, EmptyLinksAndExclusionsStayEmptyRatherThanAbsent) {
  const Settings settings{.links = std::map<std::string, std::string>{},
                          .exclusions = std::vector<std::string>{}};
  const auto text = settings.to_file_text();
  ASSERT_TRUE(text);
  // An absent field would be written as null. Keeping {} and [] apart from it preserves the
  // difference between a list the user emptied and one never set.
  EXPECT_NE(text->find("\"links\": {},\n"), std::string::npos);
  EXPECT_NE(text->find("\"exclusions\": [],\n"), std::string::npos);
  EXPECT_EQ(Settings::from_file_text(*text), settings);
}

TEST(SettingsText, AFolderThatIsNotUtf8CannotBeWritten) {
  // The text is refused as a whole; writing a replacement character instead would store the path
  // of a different folder.
  EXPECT_EQ(Settings{.local_root = "/home/mario/\xFF"}.to_file_text(), std::nullopt);
}

TEST(SettingsText, AnyFaultAnywhereMakesTheWholeTextUnreadable) {
  // Nothing is salvaged from a faulty text, so load falls back to the defaults and the next save
  // moves the file aside. Out-of-range numbers must be refused, not cut down: in 16 bits, port
  // 65536 would become 0 and 70000 would become 4464. The long numbers are each one step outside
  // their type: 2^64, 2^63 and -2^63 - 1. Even -0 is refused for an unsigned field.
  const std::string_view cases[] = {
      "",
      "not json",
      "{\"language\": \"en\"} x",
      "[]",
      "[\"en\"]",
      "\"en\"",
      "null",
      // A key twice, null or not, known or not, at any depth.
      R"({"language": "it", "language": "en"})",
      R"({"language": null, "language": "en"})",
      R"({"unknown": 1, "unknown": 2})",
      R"({"links": {"a": "https://a.example", "a": "https://b.example"}})",
      // A value of the wrong type.
      R"({"notifications": "true"})",
      R"({"language": 1})",
      R"({"local_root": ["/home"]})",
      R"({"links": {"a": 1}})",
      R"({"links": ["https://a.example"]})",
      R"({"exclusions": ["*.tmp", null]})",
      R"({"exclusions": "*.tmp"})",
      R"({"delete_threshold": 1.5})",
      R"({"proxy_port": "8080"})",
      // A number out of its field's range.
      R"({"proxy_port": 65536})",
      R"({"proxy_port": 70000})",
      R"({"proxy_port": -1})",
      R"({"delete_threshold": -1})",
      R"({"delete_threshold": -0})",
      R"({"bandwidth_up_kbps": 18446744073709551616})",
      R"({"share_review_dismissed_ms": 9223372036854775808})",
      R"({"notify_snooze_until_ms": -9223372036854775809})",
  };
  for (std::string_view text : cases) {
    // Printing the text tells which case failed, as they all share this line.
    EXPECT_EQ(Settings::from_file_text(text), std::nullopt) << text;
  }
}

TEST(SettingsText, NullIsAbsentAndUnknownKeysAreSkippedInAnyOrder) {
  // The snooze time is -2^63, the smallest value its type can hold and one above the number
  // refused in the previous test. Port 0 is a value like any other and must not read as absent.
  const auto settings = Settings::from_file_text(R"({
    "welcome_shown": true,
    "future_key": {"nested": [1, 2, {"deep": null}]},
    "language": "en",
    "device_id": null,
    "notify_snooze_until_ms": -9223372036854775808,
    "proxy_port": 0
  })");
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (Settings{.language = "en",
                                 .proxy_port = 0,
                                 .notify_snooze_until_ms = std::numeric_limits<std::int64_t>::min(),
                                 .welcome_shown = true}));
  // Skipped on reading means gone on writing: the record has nowhere to keep a key it does not
  // know.
  EXPECT_EQ(settings->to_file_text()->find("future_key"), std::string::npos);
  EXPECT_EQ(Settings::from_file_text("{}"), Settings{});
}

TEST(SettingsText, TheAccountIsConfiguredOnlyWithAllThreeFields) {
  // Empty strings are present values. configured asks only whether the three fields are set, not
  // whether their content makes sense.
  const Settings all{.server_url = "", .email = "", .local_root = ""};
  EXPECT_EQ(all.configured(), (Account{}));
  const Settings filled{
      .server_url = "https://archivio.example", .email = "m@example.it", .local_root = "/srv/c"};
  EXPECT_EQ(filled.configured(), (Account{.server_url = "https://archivio.example",
                                          .email = "m@example.it",
                                          .local_root = "/srv/c"}));
  // Goes through the fields by pointer to member and clears one at a time.
  for (auto field : {&Settings::server_url, &Settings::email, &Settings::local_root}) {
    // A fresh copy in each round, so that exactly one field is missing and the other two cannot
    // hide it.
    Settings partial = filled;
    (partial.*field).reset();
    EXPECT_EQ(partial.configured(), std::nullopt);
  }
}

}  // namespace
}  // namespace corvessa::desktop::settings
