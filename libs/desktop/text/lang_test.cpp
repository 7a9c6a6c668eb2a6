/*
 * Checks how the language is chosen, first from locale variables alone and then from a setting
 * that may override them. Both tests build an Environment from a map and pass it in explicitly, so
 * the default argument, which reads the real process environment, is not used and the results do
 * not depend on the machine's locale. The first test runs a table through system_lang; the second
 * gives lang_from_setting two opposite locales to show whether the setting or the system decided.
 */
#include "desktop/text/lang.h"

#include <gtest/gtest.h>

#include <map>

namespace corvessa::desktop::ui_text {
namespace {

using Variables = std::map<std::string, std::string>;

// The map is taken by value and moved into the lambda, so the returned Environment owns its
// variables and outlives the caller's argument. A name not in the map gives nullopt, while one
// stored as "" gives an empty string; the tests need the two kept apart.
Environment environment(Variables variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SystemLang, FollowsTheFirstLocaleVariableThatIsSetAndNotEmpty) {
  struct Case {
    Variables variables;
    Lang expected;
  };
  // The rows cover precedence, empty values and short names. With LC_ALL "", LC_MESSAGES "de_DE"
  // and LANG "it_IT", the empty one is skipped, "de_DE" decides for English and LANG is not
  // reached. "i" is too short to match "it". LC_CTYPE and LANGUAGE are not consulted, so that row
  // falls back to English.
  const Case cases[] = {
      {{}, Lang::kEn},
      {{{"LANG", "it_IT.UTF-8"}}, Lang::kIt},
      {{{"LANG", "IT"}}, Lang::kIt},
      {{{"LANG", "Italian"}}, Lang::kIt},
      {{{"LANG", "en_GB.UTF-8"}}, Lang::kEn},
      {{{"LANG", "de_DE"}}, Lang::kEn},
      {{{"LANG", "C"}}, Lang::kEn},
      {{{"LANG", "i"}}, Lang::kEn},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "it_IT"}}, Lang::kEn},
      {{{"LC_MESSAGES", "it_CH"}, {"LANG", "en_US"}}, Lang::kIt},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "it_IT"}}, Lang::kIt},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, Lang::kEn},
      {{{"LC_CTYPE", "it_IT"}, {"LANGUAGE", "it"}}, Lang::kEn},
  };
  for (const Case& c : cases) {
    // Names the failing row, as in "LANG=IT ". The map yields its variables sorted by name, so
    // LANG is printed before LC_ALL although it ranks last. The row without variables gives an
    // empty label.
    std::string label;
    for (const auto& [name, value] : c.variables) label += name + "=" + value + " ";
    EXPECT_EQ(system_lang(environment(c.variables)), c.expected) << label;
  }
}

TEST(LangFromSetting, OnlyExactlyItOrEnChooseTheLanguage) {
  // Each explicit setting is paired below with the locale of the other language, so a setting that
  // was ignored would give the wrong answer.
  const Environment italian = environment({{"LANG", "it_IT.UTF-8"}});
  const Environment english = environment({{"LANG", "en_GB.UTF-8"}});
  EXPECT_EQ(lang_from_setting("en", italian), Lang::kEn);
  EXPECT_EQ(lang_from_setting("it", english), Lang::kIt);
  // Each value is tried against both locales and must give a different language each time, which
  // no fixed answer could do. "IT" and "it_IT" are here because the loose matching used for locale
  // names does not apply to the setting.
  for (std::optional<std::string_view> follows :
       {std::optional<std::string_view>(), std::optional<std::string_view>("system"),
        std::optional<std::string_view>(""), std::optional<std::string_view>("IT"),
        std::optional<std::string_view>("it_IT")}) {
    // value_or only makes the absent setting readable in the message; the optional itself is what
    // is passed to the call.
    EXPECT_EQ(lang_from_setting(follows, italian), Lang::kIt) << follows.value_or("(none)");
    EXPECT_EQ(lang_from_setting(follows, english), Lang::kEn) << follows.value_or("(none)");
  }
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
