/*
 * Pins the built-in catalogues by exact Italian and English strings, so a reworded text fails here
 * as well as a broken lookup. It covers plain keys, placeholders, unknown keys and both ways of
 * passing arguments.
 */
#include "desktop/text/ui_text.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::ui_text {
namespace {

TEST(UiText, TranslatesInTheLanguageAskedFor) {
  EXPECT_EQ(tr(Lang::kIt, "tray.pause"), "Metti in pausa");
  EXPECT_EQ(tr(Lang::kEn, "tray.pause"), "Pause");
}

TEST(UiText, TheKeyringPlaceholderTakesTheLanguagesWord) {
  EXPECT_EQ(tr(Lang::kIt, "state.keychain_unavailable"), "Accesso al portachiavi non disponibile");
  EXPECT_EQ(tr(Lang::kEn, "state.keychain_unavailable"), "System keyring not available");
  EXPECT_EQ(tr(Lang::kIt, "no.such.key"), "no.such.key");
  // An unknown key is its own text, and placeholders are still filled in it: {keychain} becomes
  // "portachiavi" in Italian.
  EXPECT_EQ(tr(Lang::kIt, "no.{keychain}"), "no.portachiavi");
}

TEST(UiText, OnlyAFullKeyNamesAText) {
  EXPECT_EQ(lookup(Lang::kIt, "tray"), std::nullopt);
  EXPECT_EQ(lookup(Lang::kIt, "tray."), std::nullopt);
  EXPECT_EQ(lookup(Lang::kIt, ".tray"), std::nullopt);
  EXPECT_FALSE(has_key("state.paused"));
  EXPECT_TRUE(has_key("state.paused.user"));
}

TEST(UiText, TheTooltipWithFilesToCheckNestsTheTooltip) {
  const std::string state = tr(Lang::kIt, "state.idle");
  const std::string tooltip =
      tr(Lang::kIt, "tray.tooltip", {{"app", "Corvessa"}, {"state", state}});
  // The inner tooltip goes in already filled, as a plain argument.
  EXPECT_EQ(tr(Lang::kIt, "tray.tooltip_attention", {{"tooltip", tooltip}, {"count", "3"}}),
            "Corvessa: " + state + " · file da controllare: 3");
}

TEST(UiText, ArgumentsMayBeBuiltAtRunTime) {
  // A vector converts to the span, not to the initializer list, so this takes the other overload.
  const std::vector<Arg> args = {{"min_version", "2.4.0"}};
  EXPECT_EQ(tr(Lang::kEn, "state.stopped.client_too_old_version", args),
            "Update required: Corvessa version 2.4.0 or later is needed.");
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
