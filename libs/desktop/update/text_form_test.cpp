/*
 * Pins down which base64 is accepted and which line of a file counts as data, on short literal
 * texts.
 */
#include "desktop/update/text_form.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace corvessa::desktop::update {
namespace {

TEST(DecodeText, WantsCanonicalBase64OfUtf8) {
  EXPECT_EQ(decode_text(" " + base::base64_encode("chiave\n") + "\n"), "chiave\n");
  EXPECT_EQ(decode_text("Y2hpYXZl"), "chiave");
  EXPECT_EQ(decode_text("Y2hpYXZ"), std::nullopt);
  // Eight characters are already whole groups of four, so the extra '=' is refused.
  EXPECT_EQ(decode_text("Y2hpYXZl="), std::nullopt);
  EXPECT_EQ(decode_text(base::base64_encode("\xff")), std::nullopt);
}

TEST(DataLine, SkipsUntrustedCommentsAndBlankLines) {
  EXPECT_EQ(data_line("untrusted comment: a\n\n  \r\nRWQ key\r\nmore"), "RWQ key");
  EXPECT_EQ(data_line("untrusted comment:x\nlast"), "last");
  // The blank in front defeats the prefix match, so this line counts as data and keeps its blank.
  EXPECT_EQ(data_line(" untrusted comment: indented\n"), " untrusted comment: indented");
  EXPECT_EQ(data_line("untrusted comment: only\n \n"), std::nullopt);
  EXPECT_EQ(data_line(""), std::nullopt);
}

}  // namespace
}  // namespace corvessa::desktop::update
