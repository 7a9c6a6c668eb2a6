/*
 * Tests the repairs by parsing a JSON text, applying the function and comparing canonical text
 * with sorted keys. Single entries run as a parameterised table, while pages and entity tags use
 * plain loops over small cases. Expected texts go through the same canonical form as the results,
 * so they can be written in any member order.
 */
#include "http/compat_repair.h"

#include <gtest/gtest.h>

#include "base/json/parse.h"
#include "base/json/write.h"

namespace corvessa::http::compat {
namespace {

// The value's compact text with sorted keys, so that cases compare members
// and not their order.
std::string canonical_text(std::string_view json) {
  // A text that does not parse is reported together with its source before the value is used.
  auto value = base::json::parse(json);
  EXPECT_TRUE(value) << json;
  return base::json::write_compact(base::json::sorted_keys(*value));
}

std::string canonical(const base::json::Value& value) {
  return base::json::write_compact(base::json::sorted_keys(value));
}

// `in` is the entry as the server sends it and `out` the same entry after the repair, for a scope
// rooted at `root`.
struct EntryCase {
  std::string name;
  std::string root;
  std::string in;
  std::string out;
};

class FixEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FixEntry, Repairs) {
  // A copy the repair may change, since it works in place.
  auto value = *base::json::parse(GetParam().in);
  fix_entry(value, GetParam().root);
  EXPECT_EQ(canonical(value), canonical_text(GetParam().out));
}

// A run of members without braces or an outer comma, to be pasted into an expected object. It fits
// only entries that lack all five; the row with present nulls writes its result out, because a
// null path and modified_at are replaced while a null downloadable and status stay.
constexpr const char* kDefaults =
    R"("downloadable":true,"status":"available","read_only":null,"path":"",)"
    R"("modified_at":"1970-01-01T00:00:00Z")";

INSTANTIATE_TEST_SUITE_P(
    Entries, FixEntry,
    ::testing::Values(
        EntryCase{"NotAnObject", "0", R"([1,"a"])", R"([1,"a"])"},
        EntryCase{"StringIsLeftAlone", "0", R"("x")", R"("x")"},
        EntryCase{"FolderUnderRoot", "0",
                  R"({"id":"5","kind":"folder","name":"A","size":12,"sha256":"ab"})",
                  std::string(R"({"id":"5","kind":"folder","name":"A","size":0,"sha256":null,)") +
                      R"("parent_id":"0",)" + kDefaults + "}"},
        EntryCase{"RootKeepsNoParent", "r1", R"({"id":"r1","kind":"file"})",
                  std::string(R"({"id":"r1","kind":"file",)") + kDefaults + "}"},
        EntryCase{"NullParentHangsUnderTheRoot", "r1", R"({"id":"5","parent_id":null})",
                  std::string(R"({"id":"5","parent_id":"r1",)") + kDefaults + "}"},
        EntryCase{"PresentNullsOfDefaultsStay", "0",
                  R"({"id":"5","parent_id":"3","downloadable":null,"status":null,"path":null,)"
                  R"("modified_at":null,"read_only":"policy"})",
                  R"({"id":"5","parent_id":"3","downloadable":null,"status":null,"path":"",)"
                  R"("modified_at":"1970-01-01T00:00:00Z","read_only":"policy"})"},
        EntryCase{"FileKeepsSizeAndHash", "0",
                  R"({"id":"5","parent_id":"3","kind":"file","size":7,"sha256":"ab",)"
                  R"("modified_at":"2024-01-01T00:00:00Z","path":"/a"})",
                  R"({"id":"5","parent_id":"3","kind":"file","size":7,"sha256":"ab",)"
                  R"("modified_at":"2024-01-01T00:00:00Z","path":"/a","downloadable":true,)"
                  R"("status":"available","read_only":null})"}),
    [](const auto& info) { return info.param.name; });

// Spells the added folder out in full, so a changed default in the code fails here.
constexpr const char* kRootEntry =
    R"({"id":"0","parent_id":null,"name":"","path":"/","kind":"folder","size":0,"sha256":null,)"
    R"("revision":"r0","status":"available","read_only":null,"downloadable":true,)"
    R"("modified_at":"1970-01-01T00:00:00Z"})";

TEST(FixTreePage, FirstPageWithoutTheRootGetsOneInFront) {
  auto page =
      *base::json::parse(R"({"entries":[{"id":"5","parent_id":"0"}],"snapshot_cursor":"c1"})");
  fix_tree_page(page, "0", true);
  const auto* entries = page.find("entries")->as_array();
  // Must hold before the elements are indexed below.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(canonical((*entries)[0]), canonical_text(kRootEntry));
  // The listed entry was repaired too and moved to second place behind the root.
  EXPECT_EQ(*(*entries)[1].find("path")->as_string(), "");
}

// An empty first page grows to one entry and an empty later page stays empty. The third page
// already lists the root, in second place, and keeps its two entries.
TEST(FixTreePage, RootIsAddedOnlyWhereMissingOnAFirstPage) {
  const struct {
    const char* page;
    bool first;
    std::size_t entries;
  } cases[] = {
      {R"({"entries":[],"snapshot_cursor":"c1"})", true, 1},
      {R"({"entries":[],"snapshot_cursor":"c1"})", false, 0},
      {R"({"entries":[{"id":"5"},{"id":"0"}],"snapshot_cursor":"c1"})", true, 2},
  };
  for (const auto& c : cases) {
    auto page = *base::json::parse(c.page);
    fix_tree_page(page, "0", c.first);
    EXPECT_EQ(page.find("entries")->as_array()->size(), c.entries) << c.page << c.first;
  }
}

TEST(FixTreePage, PagesWithoutAnEntryListAreLeftAlone) {
  // No entries member, entries that are an object, and a page that is an array: each must come
  // back unchanged, even as a first page.
  for (const char* text : {R"({"snapshot_cursor":"c1"})", R"({"entries":{}})", "[]"}) {
    auto page = *base::json::parse(text);
    fix_tree_page(page, "0", true);
    EXPECT_EQ(canonical(page), canonical_text(text));
  }
}

// W/W/""x"" shows that markers and quotes are stripped repeatedly and not just once, giving x.
// Outer spaces go as well, and a bare r5 passes through unchanged.
TEST(EtagRevision, StripsMarkerAndQuotes) {
  const struct {
    const char* tag;
    const char* revision;
  } cases[] = {{"W/\"r5\"", "r5"},       {"\"r5\"", "r5"},       {"r5", "r5"},
               {"  W/\"abc\"  ", "abc"}, {"W/W/\"\"x\"\"", "x"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(etag_revision(c.tag), c.revision) << c.tag;
}

}  // namespace
}  // namespace corvessa::http::compat
