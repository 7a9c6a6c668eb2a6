#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvessa::base {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string_view bytes;
    std::string_view standard;
    std::string_view url;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets differ only in the last two characters.
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string_view("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
      {"123|paddin", "MTIzfHBhZGRpbg==", "MTIzfHBhZGRpbg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes);
    EXPECT_EQ(base64url_decode(c.url), c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string_view part = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(base64_decode(base64_encode(part)), part);
    EXPECT_EQ(base64url_decode(base64url_encode(part)), part);
  }
}

TEST(Base64, StandardRejectsNonCanonicalText) {
  for (std::string_view text : {
           "Zg",        // padding missing
           "Zg=",       // padding short
           "Zg===",     // too much padding
           "Z===",      // a lone character
           "====",      // padding only
           "Zm=8",      // padding inside
           "Zg==Zm8=",  // padding before more data
           "Zh==",      // bits set past the last byte
           "Zm9=",      // likewise with one "="
           "Zm9v\n",    // white space
           " Zm9v",     //
           "Zm-_",      // URL-safe characters
           "Zm9\x80",   // a byte outside ASCII
       }) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

TEST(Base64, UrlSafeRejectsNonCanonicalText) {
  for (std::string_view text : {
           "Zg==",   // padding
           "Zm8=",   //
           "Z",      // a lone character
           "Zm9vY",  // likewise after a whole group
           "Zh",     // bits set past the last byte
           "Zm9",    //
           "Zm+/",   // standard characters
           "Zm 9",   // white space
       }) {
    EXPECT_EQ(base64url_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace corvessa::base
