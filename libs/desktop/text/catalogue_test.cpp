#include "desktop/text/catalogue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvessa::desktop::ui_text {
namespace {

using Args = std::vector<Arg>;

constexpr std::string_view kItalian = R"({
  "menu": {"pause": "Pausa", "": "vuoto"},
  "greeting": "Ciao {name}",
  "only_it": "solo in italiano"
})";
constexpr std::string_view kEnglish = R"({
  "menu": {"pause": "Pause", "": "empty"},
  "greeting": "Hello {name}",
  "only_en": "Open the {keychain}"
})";

class CatalogueTest : public ::testing::Test {
 protected:
  Catalogue catalogue_{kItalian, kEnglish};
};

TEST_F(CatalogueTest, AKeyDescendsOneNameAtATimeToAText) {
  EXPECT_EQ(catalogue_.lookup(Lang::kIt, "menu.pause"), "Pausa");
  EXPECT_EQ(catalogue_.lookup(Lang::kEn, "menu.pause"), "Pause");
  // An empty name between dots or at either end is a name like any other.
  EXPECT_EQ(catalogue_.lookup(Lang::kIt, "menu."), "vuoto");
  for (std::string_view no_text : {"menu", "", ".menu", "menu..pause", "menu.pause.x",
                                   "greeting.name", "only_en", "Menu.pause"}) {
    EXPECT_EQ(catalogue_.lookup(Lang::kIt, no_text), std::nullopt) << no_text;
  }
}

TEST_F(CatalogueTest, AKeyIsKnownOnlyWithATextInBothLanguages) {
  EXPECT_TRUE(catalogue_.has_key("menu.pause"));
  EXPECT_FALSE(catalogue_.has_key("menu"));
  EXPECT_FALSE(catalogue_.has_key("only_it"));
  EXPECT_FALSE(catalogue_.has_key("only_en"));
}

TEST_F(CatalogueTest, TheLanguageFallsBackToEnglishThenToTheKey) {
  EXPECT_EQ(catalogue_.tr(Lang::kIt, "greeting", Args{{"name", "Ada"}}), "Ciao Ada");
  EXPECT_EQ(catalogue_.tr(Lang::kIt, "only_it", {}), "solo in italiano");
  // The keyring word follows the language asked for, not the text's.
  EXPECT_EQ(catalogue_.tr(Lang::kIt, "only_en", {}), "Open the portachiavi");
  EXPECT_EQ(catalogue_.tr(Lang::kEn, "only_en", {}), "Open the keyring");
  // English never falls back to Italian.
  EXPECT_EQ(catalogue_.tr(Lang::kEn, "only_it", {}), "only_it");
  EXPECT_EQ(catalogue_.tr(Lang::kIt, "menu", {}), "menu");
  EXPECT_EQ(catalogue_.tr(Lang::kEn, "no.such.{keychain}", {}), "no.such.keyring");
}

TEST_F(CatalogueTest, ArgumentsFillTheirPlaceholdersInOrderWithoutOverlap) {
  struct Case {
    std::string_view text;
    Args args;
    std::string_view expected;
  };
  // An unknown key is its own text, so these texts need no catalogue entry.
  const Case cases[] = {
      {"{a} e {a}", {{"a", "x"}}, "x e x"},
      // A value may bring in a later argument's placeholder...
      {"{a}{b}", {{"a", "<{b}>"}, {"b", "y"}}, "<y>y"},
      // ...but not an earlier one's.
      {"{a}{b}", {{"a", "x"}, {"b", "<{a}>"}}, "x<{a}>"},
      // A value holding its own placeholder is not filled again.
      {"{a}!", {{"a", "{a}{a}"}}, "{a}{a}!"},
      {"{{a}}", {{"a", "x"}}, "{x}"},
      {"{a} {b}", {{"a", "x"}}, "x {b}"},
      {"plain", {{"a", "x"}}, "plain"},
      {"{A}", {{"a", "x"}}, "{A}"},
      {"{a}", {{"a", ""}}, ""},
      // "{keychain}" is filled after every argument.
      {"{a}", {{"a", "the {keychain}"}}, "the portachiavi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue_.tr(Lang::kIt, c.text, c.args), c.expected) << c.text;
  }
}

TEST(CatalogueFirstUse, ParsesOnceWhenThreadsRace) {
  Catalogue catalogue(kItalian, kEnglish);
  std::vector<const char*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = catalogue.lookup(Lang::kIt, "menu.pause")->data(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char* text : seen) EXPECT_EQ(text, seen.front());
}

TEST(CatalogueDeathTest, ACatalogueThatIsNotJsonStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Catalogue("{\"menu\": ", kEnglish).lookup(Lang::kIt, "menu"), "it.json valido");
  // Italian stays usable until the English fallback is needed.
  Catalogue broken_english(kItalian, "[");
  EXPECT_EQ(broken_english.lookup(Lang::kIt, "menu.pause"), "Pausa");
  EXPECT_DEATH(broken_english.tr(Lang::kIt, "only_en", {}), "en.json valido");
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
