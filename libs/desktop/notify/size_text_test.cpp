/*
 * Checks both languages on the same byte counts, around the first change of unit and past the last
 * one.
 */
#include "desktop/notify/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvessa::desktop::notify {
namespace {

using ui_text::Lang;

TEST(SizeTextTest, PowersOf1024WithOneDecimalInTheLanguagesMark) {
  struct Case {
    std::uint64_t bytes;
    std::string en;
    std::string it;
  };
  constexpr std::uint64_t kKiB = 1024;
  // 1023 is the largest count shown in bytes. 1536 / 1024 = 1.5 needs the decimal mark, while
  // whole values lose their ".0" and read alike in both languages.
  const Case cases[] = {
      {0, "0 byte", "0 byte"},
      {1023, "1023 byte", "1023 byte"},
      {kKiB, "1 kB", "1 kB"},
      {kKiB + kKiB / 2, "1.5 kB", "1,5 kB"},
      {5 * kKiB * kKiB * kKiB, "5 GB", "5 GB"},
      {3 * kKiB * kKiB * kKiB * kKiB * kKiB, "3072 TB", "3072 TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_text(Lang::kEn, c.bytes), c.en) << c.bytes;
    EXPECT_EQ(size_text(Lang::kIt, c.bytes), c.it) << c.bytes;
  }
}

}  // namespace
}  // namespace corvessa::desktop::notify
