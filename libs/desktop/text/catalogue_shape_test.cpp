// The shape both catalogue files must keep, whoever edits them: the web UI
// reads the same files, and native code composes keys at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/parse.h"

namespace corvessa::embedded {
// The two JSON texts as views. They are only read while shape_of parses them: the Shape built from
// them holds its own strings.
std::string_view ui_text_it();
std::string_view ui_text_en();
}  // namespace corvessa::embedded

namespace corvessa::desktop::ui_text {
namespace {

// Counts the names in a full key, family included: "a.b.c.d" is the longest allowed.
constexpr std::size_t kMaxNames = 4;

// Each family, meaning a top-level group, with the number of texts at any depth below it. The
// order is part of the check, because the test compares the whole list with the file's own order.
// Adding or removing a text changes its family's number here and kTexts below.
const std::pair<std::string_view, std::size_t> kFamilies[] = {
    {"app", 3},           {"login", 11},        {"settings", 123},       {"account", 8},
    {"state", 32},        {"event", 69},        {"read_only_reason", 4}, {"name_issue", 9},
    {"item_error", 12},   {"server_error", 56}, {"fs_error", 13},        {"tray", 14},
    {"notification", 10}, {"common", 7},        {"setup", 30},           {"main", 2},
    {"mass_change", 9},   {"blocked", 32},      {"service_error", 26},   {"update", 1},
    {"engine", 2},        {"nav", 5},           {"footer", 4},           {"status", 41},
    {"trash", 32},        {"about", 36},        {"panel", 10},           {"workspaces", 2},
    {"role", 4},          {"quota", 5},         {"legal_links", 5},      {"shared", 3},
    {"mass_delete", 14},  {"upload_guard", 9},  {"protection", 12},      {"welcome", 12},
    {"plesk_backup", 1},  {"notify", 2},        {"browser_login", 9},    {"web_links", 11},
    {"share_review", 3},  {"selection", 26},    {"attention", 82},       {"keychain", 12},
    {"autostart", 1},     {"app_menu", 21},
};
// The sum of the 46 counts above, so the two have to change together.
constexpr std::size_t kTexts = 835;

// Must match exactly the names used in each language: a name used but not listed fails one test,
// and a name listed but no longer used fails another. A name written twice here would collapse
// into one, which the size check of 47 would show.
const std::set<std::string> kPlaceholderNames = {
    "app",         "archive",       "aside",       "attempts", "available", "blocked_by",
    "ch",          "conflict_copy", "count",       "date",     "detail",    "done",
    "downloads",   "error",         "family",      "files",    "first",     "from",
    "keychain",    "message",       "min_version", "name",     "new_name",  "new_url",
    "n",           "other",         "owner",       "page",     "path",      "reason",
    "remote_path", "required",      "role",        "size",     "space",     "state",
    "tenant",      "text",          "time",        "tooltip",  "total",     "to",
    "trash",       "uploads",       "used",        "versions", "version",
};

// A text with its full key, names joined with ".", as collect builds it.
struct Text {
  std::string key;
  std::string text;
};

// What one walk over a file gathers. The tests compare these lists rather than walk the JSON
// again.
struct Shape {
  std::vector<Text> texts;
  // Each family with its number of texts, in the file's order.
  std::vector<std::pair<std::string, std::size_t>> families;
  // Members that are neither a group nor a text, names given twice in one
  // object, keys deeper than `kMaxNames`.
  std::vector<std::string> faults;
};

// Walks a group depth first, so the texts come out in file order. `prefix` is the key of the group
// itself, empty at the top, and `depth` is the number of names in its members' keys: 1 for the
// families, 2 for what lies directly inside them.
void collect(const base::json::Object& group, const std::string& prefix, std::size_t depth,
             Shape& shape) {
  std::set<std::string_view> names;
  for (const auto& [name, value] : group) {
    const std::string key = prefix.empty() ? name : prefix + "." + name;
    // A repeated name is noted but still walked, so faults below it are reported as well.
    if (!names.insert(name).second) shape.faults.push_back(key + ": given twice");
    // A fifth name, as in "a.b.c.d.e", arrives here with depth 5. The member is still collected,
    // so the key also shows up in the counts.
    if (depth > kMaxNames) shape.faults.push_back(key + ": deeper than four names");
    const std::string* text = value.as_string();
    // A string at depth 1 has no family. It fails this condition, is not an object either, and so
    // ends in the last branch as "a text outside a family".
    if (text != nullptr && depth > 1) {
      shape.texts.push_back({key, *text});
    } else if (const base::json::Object* inner = value.as_object()) {
      collect(*inner, key, depth + 1, shape);
    } else {
      shape.faults.push_back(
          key + (text != nullptr ? ": a text outside a family" : ": neither a group nor a text"));
    }
  }
}

// Never stops on bad input: when the JSON does not parse or its top is not an object, the Shape
// comes back with one fault and no texts, and the tests report that.
Shape shape_of(std::string_view json) {
  Shape shape;
  std::expected<base::json::Value, base::json::Error> parsed = base::json::parse(json);
  if (!parsed) {
    shape.faults.push_back("not JSON: " + parsed.error().text());
    return shape;
  }
  const base::json::Object* top = parsed->as_object();
  if (top == nullptr) {
    shape.faults.push_back("not an object");
    return shape;
  }
  collect(*top, "", 1, shape);
  // A second pass over the top level keeps the families in file order and includes one without
  // texts, with a count of 0.
  for (const auto& [family, value] : *top) {
    std::size_t count = 0;
    // The dot in the prefix keeps families apart whose names begin alike: "app." does not match
    // "app_menu.…", so the 21 texts of app_menu stay out of the 3 of app. Each match adds 1, since
    // the bool converts to a number.
    for (const Text& text : shape.texts) count += text.key.starts_with(family + ".");
    shape.families.emplace_back(family, count);
  }
  return shape;
}

// The local static is built on the first call and shared by the tests, so the file is parsed once
// per process.
const Shape& italian() {
  static const Shape shape = shape_of(embedded::ui_text_it());
  return shape;
}

const Shape& english() {
  static const Shape shape = shape_of(embedded::ui_text_en());
  return shape;
}

// The names of the placeholders "{name}" in the text; none when a brace is
// not part of one.
std::optional<std::set<std::string>> placeholders(std::string_view text) {
  // A set, so a name used twice in a text counts once. "{a} {b_c} {a}" gives a and b_c, while
  // "{a1}" and "{{a}}" give none.
  std::set<std::string> names;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The closing brace of a well-formed placeholder is skipped below, so one met here has no
    // opening brace.
    if (text[at] == '}') return std::nullopt;
    if (text[at] != '{') continue;
    std::size_t end = at + 1;
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold for the bytes of letters such as "è".
    while (end < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
      ++end;
    }
    // Refuses "{}", a name cut off by the end of the text as in "{name", and a name broken by
    // another character as in "{a b}".
    if (end == at + 1 || end == text.size() || text[end] != '}') return std::nullopt;
    names.emplace(text.substr(at + 1, end - at - 1));
    // Leaves `at` on the closing brace; the loop's increment steps past it.
    at = end;
  }
  return names;
}

// Comparing with an empty list, rather than testing for emptiness, makes a failure print each
// fault with its key.
TEST(CatalogueShape, EveryMemberIsAGroupOrATextAtMostFourNamesDeep) {
  EXPECT_EQ(italian().faults, std::vector<std::string>{});
  EXPECT_EQ(english().faults, std::vector<std::string>{});
}

TEST(CatalogueShape, BothLanguagesHaveTheSameKeysInTheSameOrder) {
  const std::vector<Text>& it = italian().texts;
  const std::vector<Text>& en = english().texts;
  // Stops at the first key that differs, so a text added to one file only is named by its
  // position. The size check after the loop catches extra texts at the end, which the shorter
  // length leaves out.
  for (std::size_t i = 0; i < std::min(it.size(), en.size()); ++i) {
    ASSERT_EQ(it[i].key, en[i].key) << "text " << i;
  }
  EXPECT_EQ(it.size(), en.size());
}

TEST(CatalogueShape, HasEveryFamilyWithAllItsTextsInOrder) {
  for (const Shape* shape : {&italian(), &english()}) {
    std::vector<std::pair<std::string, std::size_t>> expected;
    for (const auto& [family, count] : kFamilies) expected.emplace_back(family, count);
    EXPECT_EQ(shape->families, expected);
    EXPECT_EQ(shape->families.size(), 46u);
    EXPECT_EQ(shape->texts.size(), kTexts);
  }
}

TEST(CatalogueShape, NoTextIsEmptyAndBothLanguagesShareTheirPlaceholders) {
  const std::vector<Text>& it = italian().texts;
  const std::vector<Text>& en = english().texts;
  // Has to be an ASSERT: the loop indexes both lists up to the Italian size. It pairs texts by
  // position, which is meaningful only while the keys also agree in order.
  ASSERT_EQ(it.size(), en.size());
  for (std::size_t i = 0; i < it.size(); ++i) {
    EXPECT_FALSE(it[i].text.empty()) << it[i].key;
    EXPECT_FALSE(en[i].text.empty()) << en[i].key;
    std::optional<std::set<std::string>> it_names = placeholders(it[i].text);
    std::optional<std::set<std::string>> en_names = placeholders(en[i].text);
    EXPECT_TRUE(it_names) << "stray brace in Italian " << it[i].key;
    EXPECT_TRUE(en_names) << "stray brace in English " << en[i].key;
    // Compares which names occur, not their order or how often, so a translation may move or
    // repeat a placeholder. Two texts that both have stray braces would compare equal here; the
    // two checks above report them.
    EXPECT_EQ(it_names, en_names) << it[i].key;
  }
}

// The union of the names over all texts. A text with a stray brace adds nothing here, so a name
// used only there counts as unused.
std::set<std::string> used_placeholders(const Shape& shape) {
  std::set<std::string> used;
  for (const Text& text : shape.texts) {
    if (std::optional<std::set<std::string>> names = placeholders(text.text)) used.merge(*names);
  }
  return used;
}

TEST(CatalogueShape, PlaceholdersAreOnlyTheKnownNames) {
  for (const Shape* shape : {&italian(), &english()}) {
    for (const std::string& name : used_placeholders(*shape)) {
      EXPECT_TRUE(kPlaceholderNames.contains(name)) << name;
    }
  }
}

// Each language must use the whole list on its own; a name that appears only in the Italian texts
// fails the English line.
TEST(CatalogueShape, EveryKnownPlaceholderNameIsUsed) {
  EXPECT_EQ(kPlaceholderNames.size(), 47u);
  EXPECT_EQ(used_placeholders(italian()), kPlaceholderNames);
  EXPECT_EQ(used_placeholders(english()), kPlaceholderNames);
}

// Counts texts, not occurrences: a text that names the keyring twice adds one key. On failure the
// keys found are printed, which shows which text gained or lost the placeholder.
TEST(CatalogueShape, SevenTextsPerLanguageNameTheKeyring) {
  for (const Shape* shape : {&italian(), &english()}) {
    std::vector<std::string> keys;
    for (const Text& text : shape->texts) {
      if (text.text.find("{keychain}") != std::string::npos) keys.push_back(text.key);
    }
    EXPECT_EQ(keys.size(), 7u) << ::testing::PrintToString(keys);
  }
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
