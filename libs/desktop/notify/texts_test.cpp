/*
 * Checks how stop reasons and item errors find their catalogue key, and how values are made ready
 * for display. The stop reason tests compare the key and arguments before rendering, while the
 * item error tests compare finished text. Most expected strings come from the catalogue itself, so
 * rewording a text leaves them valid; a few literal phrases tie the tests to real wording.
 */
#include "desktop/notify/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/text/ui_text.h"

namespace corvessa::desktop::notify {
namespace {

using engine::events::ItemErrorCode;
using engine::events::StopReason;
using ui_text::Lang;

TEST(StopTextTest, NamesTheReasonAndCarriesOnlyUsefulDetails) {
  struct Case {
    StopReason reason;
    Text text;
  };
  // Details reach the arguments only for a non-empty version and a new address. The server's
  // message "boom" and the legal address are left out, and an empty version gives the same text as
  // none.
  const Case cases[] = {
      {StopReason::ClientTooOld{"2.4.0"},
       {"state.stopped.client_too_old_version", {{"min_version", "2.4.0"}}}},
      {StopReason::ClientTooOld{""}, {"state.stopped.client_too_old", {}}},
      {StopReason::ClientTooOld{}, {"state.stopped.client_too_old", {}}},
      {StopReason::ArchiveMoved{"https://nuovo.example"},
       {"state.stopped.archive_moved_url", {{"new_url", "https://nuovo.example"}}}},
      {StopReason::ArchiveMoved{}, {"state.stopped.archive_moved", {}}},
      {StopReason::DeviceRevoked{}, {"state.stopped.device_revoked", {}}},
      {StopReason::ServerError{.message = "boom"}, {"state.stopped.server_error", {}}},
      {StopReason::LegalAcceptanceRequired{"https://legal.example"},
       {"state.stopped.legal_acceptance_required", {}}},
      {StopReason::PleskBackupDisabled{}, {"state.stopped.plesk_backup_disabled", {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stop_text(c.reason), c.text) << c.reason.to_compact_json();
    // stop_text builds its key by joining strings, so nothing but this check ties the result to an
    // existing catalogue entry.
    EXPECT_TRUE(ui_text::has_key(c.text.key)) << c.text.key;
  }
}

TEST(ItemErrorTextTest, FindsTheTextOfTheErrorsSource) {
  struct Case {
    ItemErrorCode code;
    std::string key;
    std::string attempts;
  };
  // The keys cover each way item_error_text builds one: from the server's code, from the disk
  // error's kind, and from the source alone.
  const Case cases[] = {
      {ItemErrorCode::Server{protocol::ErrorCode::kQuotaExceeded}, "server_error.quota_exceeded",
       "null"},
      {ItemErrorCode::ServerUnknown{.raw_code = "strano"}, "item_error.server_unknown", "null"},
      {ItemErrorCode::LocalFs{platform::FsErrorKind::kPermissionDenied},
       "fs_error.permission_denied", "null"},
      {ItemErrorCode::RetriesExhausted{7}, "item_error.retries_exhausted", "7"},
      {ItemErrorCode::RepeatedConflict{3}, "item_error.repeated_conflict", "null"},
      {ItemErrorCode::Network{}, "item_error.network", "null"},
  };
  for (const Lang lang : {Lang::kIt, Lang::kEn}) {
    for (const Case& c : cases) {
      // Both sides of the next check look up the same key, so its presence in the catalogue is
      // checked separately.
      EXPECT_TRUE(ui_text::has_key(c.key)) << c.key;
      EXPECT_EQ(item_error_text(lang, c.code), ui_text::tr(lang, c.key, {{"attempts", c.attempts}}))
          << c.code.to_compact_json();
    }
  }
}

TEST(ItemErrorTextTest, AFullDiskTellsTheRoomTheItemNeedsWhereKnown) {
  // 1536 * 1024 bytes divided by 1024 twice is 1.5 MB, which also brings out the decimal mark of
  // each language.
  const ItemErrorCode full =
      ItemErrorCode::LocalFs{.kind = platform::FsErrorKind::kNoSpace, .needed = 1536 * 1024};
  EXPECT_EQ(item_error_text(Lang::kEn, full), "disk full: 1.5 MB needed");
  EXPECT_EQ(item_error_text(Lang::kIt, full), "disco pieno: servono 1,5 MB");
  EXPECT_EQ(
      item_error_text(Lang::kEn, ItemErrorCode::LocalFs{.kind = platform::FsErrorKind::kNoSpace}),
      "disk full");
}

TEST(ItemErrorTextTest, FillsInTheNumberOfAttempts) {
  const std::string text = item_error_text(Lang::kEn, ItemErrorCode::RetriesExhausted{7});
  // A literal is searched for here, which proves that the number lands in the text; comparing two
  // renderings would not show that.
  EXPECT_NE(text.find("(7 attempts"), std::string::npos) << text;
}

TEST(RenderShownTest, ANameCannotReorderTheTextAroundIt) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // The first name is plain ASCII and stays unwrapped, while "caffè" is wrapped though it holds no
  // control. The third name holds four controls, and each becomes one replacement mark, so the
  // outer pair is the only isolate left.
  const Case cases[] = {
      {"a (2).txt", "a (2).txt"},
      {"fattura\u202Efdp.exe", "\u2068fattura\uFFFDfdp.exe\u2069"},
      {"\u2066nota\u2069\u200F\u2067.odt", "\u2068\uFFFDnota\uFFFD\uFFFD\uFFFD.odt\u2069"},
      {"\u0645\u0644\u0641\u061C.txt", "\u2068\u0645\u0644\u0641\uFFFD.txt\u2069"},
      {"caff\u00e8", "\u2068caff\u00e8\u2069"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_shown(Lang::kEn, "event.share_revoked", {{"name", c.name}}),
              ui_text::tr(Lang::kEn, "event.share_revoked", {{"name", c.shown}}))
        << c.name;
  }
}

TEST(RenderShownTest, ACountOfOneReadsInTheSingular) {
  // This key has a "_one" form, which a count of "1" must select and "12" must not.
  const std::string_view key = "event.mass_change_pending.modify.upload";
  for (const Lang lang : {Lang::kIt, Lang::kEn}) {
    EXPECT_EQ(render_shown(lang, key, {{"count", "1"}}),
              ui_text::tr(lang, std::string(key) + "_one", {{"count", "1"}}));
    EXPECT_EQ(render_shown(lang, key, {{"count", "12"}}),
              ui_text::tr(lang, key, {{"count", "12"}}));
  }
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this phrase.
  EXPECT_EQ(render_shown(Lang::kEn, key, {{"count", "1"}}).rfind("1 file was changed", 0), 0u);
}

}  // namespace
}  // namespace corvessa::desktop::notify
