/*
 * Checks random output by what must hold for each draw: length, alphabet, fixed bits, and that two
 * draws differ.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa::base {
namespace {

TEST(Random, BytesHaveTheAskedLength) {
  EXPECT_EQ(random_bytes(0), "");
  EXPECT_EQ(random_bytes(1).size(), 1u);
  EXPECT_EQ(random_bytes(32).size(), 32u);
  // Two equal draws of 256 random bits are too unlikely to make this flaky.
  EXPECT_NE(random_bytes(32), random_bytes(32));
}

TEST(Random, UuidV4Form) {
  const std::string uuid = uuid_v4();
  ASSERT_EQ(uuid.size(), 36u);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-') << uuid;
    } else {
      EXPECT_TRUE((uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'a' && uuid[i] <= 'f')) << uuid;
    }
  }
  EXPECT_NE(uuid, uuid_v4());
}

TEST(Random, UuidV4VersionAndVariantBits) {
  // Over many values every other nibble takes other values, but these never do.
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = uuid_v4();
    // Byte 6 begins after 12 digits and 2 dashes, hence index 14; byte 8 after 16 digits and 3
    // dashes, hence 19.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
  }
}

}  // namespace
}  // namespace corvessa::base
