/*
 * Checks at compile time that a secret cannot be streamed, formatted or converted implicitly to or
 * from a string, and at run time that its JSON form is a plain string.
 */
#include "protocol/secret.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

template <class T>
concept Streamable = requires(std::ostream& out, const T& t) {
  out << t;
};

// A secret must never reach a log line or a message by accident.
static_assert(!Streamable<Secret>);
static_assert(!fmt::is_formattable<Secret>::value);
static_assert(!std::is_convertible_v<Secret, std::string>);
// Holds because the constructor is explicit.
static_assert(!std::is_convertible_v<std::string, Secret>);

TEST(Secret, JsonFormIsAPlainString) {
  // The quote, backslash, newline and control byte must be escaped, while the slash and the
  // two-byte UTF-8 letter are written unchanged.
  const Secret secret("p\"w\\\n\x01/\xC3\xA8");
  EXPECT_EQ(base::json::write_compact(secret.to_json()), "\"p\\\"w\\\\\\n\\u0001/\xC3\xA8\"");
  EXPECT_EQ(base::json::write_pretty(secret.to_json()), "\"p\\\"w\\\\\\n\\u0001/\xC3\xA8\"");
  auto back = base::json::read_text<Secret>("\"p\\\"w\\\\\\n\\u0001/\xC3\xA8\"");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, secret);
  EXPECT_EQ(back->expose(), "p\"w\\\n\x01/\xC3\xA8");
  EXPECT_FALSE(base::json::read_text<Secret>("42"));
  EXPECT_FALSE(base::json::read_text<Secret>("null"));
}

}  // namespace
}  // namespace corvessa::protocol
