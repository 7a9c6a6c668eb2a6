#include "engine/protection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace corvessa::engine::protection {
namespace {

TEST(SuspiciousExtension, ListsAndShape) {
  struct Case {
    std::string_view name;
    bool suspicious;
  };
  const std::vector<Case> cases = {
      {"a.locked", true},
      {"a.LOCKED", true},
      {"report.docx.wncry", true},
      {"a.ransom", true},
      {"a.docx", false},
      {"a.abc12", true},
      {"a.abcd1", true},
      {"a.1234", false},    // four characters
      {"a.12345", false},   // no letter
      {"a.abcdef", false},  // no digit
      {"a.ab-12", false},   // not only letters and digits
      {"a.abcdefghijk", false},
      {"a.abcdefghijkl", true},  // twelve characters
      {"a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", false},  // 11 chars
      {"a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", true},
      {"a.\u00E9\u00E9\u00E91", false},  // letters outside ASCII do not count
      // Harmless formats the shape rule would flag.
      {"a.sqlite3", false},
      {"a.properties", false},
      {"a.WOFF2", false},
      {"a.h264", false},
      {".locked", false},  // no extension
      {"locked", false},
      {"a.locked.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(suspicious_extension(c.name), c.suspicious) << c.name;
}

TEST(SuspiciousChange, OnlyANewlyAcquiredExtension) {
  struct Case {
    std::optional<std::string_view> old_name;
    std::string_view new_name;
    bool suspicious;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "x.locked", true},
      {std::nullopt, "x.docx", false},
      {"x.docx", "x.docx.locked", true},
      {"x.locked", "y.LOCKED", false},
      {"x", "x.crypt", true},
      {".crypt", "x.crypt", true},  // the old name had no extension
      {"x.crypt", "x.locked", true},
      {"x.locked", "x.docx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suspicious_change(c.old_name, c.new_name), c.suspicious)
        << c.old_name.value_or("(none)") << " -> " << c.new_name;
  }
}

TEST(GroupCount, CountsTheLatestBurst) {
  struct Case {
    std::vector<std::uint64_t> times;
    std::uint64_t now;
    std::uint64_t gap;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {{100, 90, 50}, 105, 10, 2},
      {{50, 100, 90}, 105, 10, 2},
      {{100, 90, 50}, 105, 40, 3},
      {{100, 90, 50}, 105, 4, 0},  // the newest is already too old
      {{100, 90}, 110, 10, 2},     // a step equal to the gap still belongs
      {{}, 105, 10, 0},
      {{200, 100}, 105, 10, 1},  // later than now: a zero step, then the reference moves
      {{106, 104, 100}, 105, 4, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_count(c.times, c.now, c.gap), c.count)
        << "now " << c.now << " gap " << c.gap << " size " << c.times.size();
  }
}

}  // namespace
}  // namespace corvessa::engine::protection
