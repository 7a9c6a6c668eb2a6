/*
 * Checks the file format in both directions: the exact text written for a geometry, and which
 * texts are read back or refused.
 */
#include "desktop/window_size/geometry.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::window_size {
namespace {

TEST(GeometryFile, WritesOneCompactObjectWithFloatsThatReadBack) {
  EXPECT_EQ(file_text({.x = 362, .y = -90, .width = 1180, .height = 860.5, .maximized = true}),
            R"({"x":362,"y":-90,"width":1180.0,"height":860.5,"maximized":true})");
  // Neither value is exact in binary and the comparison is exact, so the text must carry enough
  // digits to restore the same double.
  const Geometry odd{.x = 1, .y = 2, .width = 0.1 + 0.2, .height = 1.0 / 3};
  EXPECT_EQ(from_file_text(file_text(odd)), odd);
}

TEST(GeometryFile, ReadsOnlyAnObjectWithTheFourFieldsInRange) {
  struct Case {
    const char* text;
    std::optional<Geometry> expected;
  };
  const Geometry plain{.x = 10, .y = 20, .width = 800, .height = 600};
  // After three accepted texts, each refused one breaks a single rule: a missing height, a
  // fractional x, an x one past the 32-bit maximum, strings for a number and a flag, the array
  // form, a missing brace, no text.
  const Case cases[] = {
      {R"({"x":10,"y":20,"width":800,"height":600})", plain},
      {R"({"x":10,"y":20,"width":800.0,"height":600.0,"maximized":false,"other":[1]})", plain},
      {R"({"height":600,"maximized":true,"width":800,"y":20,"x":10})",
       Geometry{.x = 10, .y = 20, .width = 800, .height = 600, .maximized = true}},
      {R"({"x":10,"y":20,"width":800})", std::nullopt},
      {R"({"x":10.5,"y":20,"width":800,"height":600})", std::nullopt},
      {R"({"x":2147483648,"y":20,"width":800,"height":600})", std::nullopt},
      {R"({"x":10,"y":20,"width":"800","height":600})", std::nullopt},
      {R"({"x":10,"y":20,"width":800,"height":600,"maximized":"yes"})", std::nullopt},
      {R"([10,20,800,600,false])", std::nullopt},
      {R"({"x":10,"y":20,"width":800,"height":600)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(from_file_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace corvessa::desktop::window_size
