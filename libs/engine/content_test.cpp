/*
 * Checks extension parsing, the entropy measure, the suspicion thresholds and the signature table.
 * The threshold tests need samples that hit one entropy value exactly, so a helper searches for
 * byte counts that give it and builds a sample with the wanted head. The signature tests depend on
 * leading bytes alone and use short handwritten samples.
 */
#include "engine/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::engine::content {
namespace {

using namespace std::literals;
using Bytes = std::vector<std::uint8_t>;

// A plain literal becomes a string_view that stops at its first NUL, so data with embedded zero
// bytes needs the sv suffix, as in the "ftyp" rows.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A sample of at least 1024 bytes whose entropy value is exactly `target`,
// starting with `prefix`: `m` byte values appear `a` times, the other 256 - m
// appear `b` times, searched in that family.
Bytes sample_with_entropy(std::uint32_t target, const Bytes& prefix = {}) {
  // Starting b at 1 makes all 256 byte values occur, so no logarithm of zero arises; a starts
  // above b because equal counts would only give the uniform case.
  for (int b = 1; b <= 16; ++b) {
    for (int a = b + 1; a <= 64; ++a) {
      for (int m = 1; m < 256; ++m) {
        // For example, m = 128, a = 5 and b = 3 give 1024 bytes. One half of the values holds 5/8
        // of them, which makes 7 + 0.954 bits, or 7954.
        const double total = m * a + (256 - m) * b;
        if (total < 1024) continue;
        const double pa = a / total;
        const double pb = b / total;
        const double bits = -(m * pa * std::log2(pa) + (256 - m) * pb * std::log2(pb));
        // lround takes halves away from zero, the same rounding as the code under test, so both
        // arrive at the same integer.
        if (std::lround(bits * 1000) != target) continue;
        std::array<int, 256> counts;
        for (int v = 0; v < 256; ++v) counts[v] = v < m ? a : b;
        // The prefix is taken out of the counts rather than added, which keeps the computed
        // entropy. A count below zero means the mix lacks a byte the prefix needs: kJpeg holds
        // 0xFF twice, and value 255 is always among those that appear b times, so b = 1 is passed
        // over.
        for (const std::uint8_t p : prefix) --counts[p];
        if (std::ranges::any_of(counts, [](int count) { return count < 0; })) continue;
        Bytes out = prefix;
        // The rest follows in runs of equal bytes, since entropy depends on the counts and not on
        // the order.
        for (int v = 0; v < 256; ++v)
          out.insert(out.end(), counts[v], static_cast<std::uint8_t>(v));
        return out;
      }
    }
  }
  // This marks the test as failed but does not stop it; the caller goes on with an empty sample.
  ADD_FAILURE() << "no sample for entropy " << target;
  return {};
}

const Bytes kJpeg = {0xFF, 0xD8, 0xFF};
const Bytes kCompound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Matches no signature, and as a control character it also fails the plain-text rule for old
// Office files.
const Bytes kNul = {0x00};

TEST(ContentExtension, FollowsTheLastDot) {
  EXPECT_EQ(extension("archive.tar.GZ"), "gz");
  EXPECT_EQ(extension("..bashrc"), "bashrc");
  EXPECT_EQ(extension("FOTO.\u00C9T\u00C9"), "\u00E9t\u00E9");
  EXPECT_EQ(extension("a.\u0130"), "i\u0307");  // full lower-case mapping
  EXPECT_EQ(extension("notes"), std::nullopt);
  EXPECT_EQ(extension(".bashrc"), std::nullopt);
  EXPECT_EQ(extension("notes."), std::nullopt);
  EXPECT_EQ(extension(""), std::nullopt);
}

TEST(ContentCheck, NeedsAtLeast1024BytesInBothSamples) {
  const Bytes first(600, 'a');
  EXPECT_EQ(check("x.bin", first, Bytes(423, 'a'), std::nullopt), std::nullopt);
  // 600 + 424 = 1024 just reaches the minimum, and 423 misses it by one. A single repeated byte
  // has p = 1 and log2(1) = 0, hence entropy 0.
  EXPECT_EQ(check("x.bin", first, Bytes(424, 'a'), std::nullopt), (ContentCheck{0, false}));
  EXPECT_EQ(check("x.bin", Bytes(1024, 'a'), {}, std::nullopt), (ContentCheck{0, false}));
}

TEST(ContentCheck, EntropyCountsBothSamples) {
  Bytes uniform;
  for (int round = 0; round < 4; ++round) {
    for (int v = 0; v < 256; ++v) uniform.push_back(static_cast<std::uint8_t>(v));
  }
  // Each of the 256 values has p = 1/256 and adds 8/256 of a bit, 8 bits in all.
  EXPECT_EQ(check("x.bin", uniform, {}, std::nullopt)->entropy, 8000u);
  // Two values, half each: one bit per byte, though each sample alone has none.
  EXPECT_EQ(check("x.bin", Bytes(512, 0), Bytes(512, 1), std::nullopt)->entropy, 1000u);
}

struct CheckCase {
  std::string_view name;
  std::uint32_t entropy;
  // When empty, the sample starts with byte 0, which does not matter for types without a
  // signature.
  Bytes prefix;
  std::optional<std::uint32_t> previous;
  bool suspicious;
};

TEST(ContentCheck, Thresholds) {
  // Many rows come in pairs on either side of a limit, such as 7199 and 7200, so a change from >=
  // to > or a limit moved by one shows up.
  const std::vector<CheckCase> cases = {
      // Right signature, untracked type: entropy alone never suspicious.
      {"photo.jpg", 7990, kJpeg, std::nullopt, false},
      {"photo.jpg", 7990, kJpeg, 1000, false},
      // Wrong signature: suspicious from 7200.
      {"photo.jpg", 7199, kNul, std::nullopt, false},
      {"photo.jpg", 7200, kNul, std::nullopt, true},
      // Text: suspicious from 7800 whatever came before.
      {"notes.txt", 7799, {}, std::nullopt, false},
      {"notes.txt", 7800, {}, std::nullopt, true},
      {"NOTES.TXT", 7800, {}, std::nullopt, true},
      // Tracked text jumping from an ordinary value.
      {"notes.txt", 7500, {}, 6000, true},
      {"notes.txt", 7500, {}, 6001, false},
      // Tracked type with the right signature: only a jump from 6000 or less.
      {"report.doc", 7500, kCompound, 6000, true},
      {"report.doc", 7499, kCompound, 6000, false},
      {"report.doc", 7500, kCompound, 6001, false},
      {"report.doc", 7990, kCompound, std::nullopt, false},
      // Tracked type with a wrong signature: 7200 whatever was stored.
      {"report.doc", 7199, kNul, 1000, false},
      {"report.doc", 7200, kNul, std::nullopt, true},
      {"report.doc", 7200, kNul, 7900, true},
      // No signature known and not tracked.
      {"movie.mkv", 7990, {}, 1000, false},
      {"noextension", 7990, {}, 1000, false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " at " << c.entropy);
    const Bytes sample = sample_with_entropy(c.entropy, c.prefix);
    // The whole sample goes in as the head, so its prefix is what the signature test reads.
    // Comparing the full result also confirms the entropy the helper aimed for.
    EXPECT_EQ(check(c.name, sample, {}, c.previous), (ContentCheck{c.entropy, c.suspicious}));
  }
}

TEST(ContentCheck, SignatureIsReadFromTheFirstSampleOnly) {
  // A jpg is not tracked, so only the wrong-signature rule can flag it. 7300 leaves room above
  // 7200 for the slight shift from the three bytes of the second sample.
  const Bytes sample = sample_with_entropy(7300, kNul);
  // The middle sample starting with the signature does not rescue the head.
  EXPECT_TRUE(check("photo.jpg", sample, kJpeg, std::nullopt)->suspicious);
}

TEST(ContentTracked, TextAndUncompressedFormats) {
  for (std::string_view name : {"a.txt", "a.NFO", "a.c", "a.sqlite", "a.tiff", "a.db", "a.Doc"}) {
    EXPECT_TRUE(entropy_tracked(name)) << name;
  }
  // The last three names have no extension at all: no dot, only a leading dot, and a trailing dot.
  for (std::string_view name : {"a.jpg", "a.docx", "a.zip", "txt", ".txt", "a.txt."}) {
    EXPECT_FALSE(entropy_tracked(name)) << name;
  }
}

struct HeaderCase {
  std::string_view name;
  Bytes sample;
  HeaderVerdict verdict;
};

TEST(ContentHeader, SignatureTable) {
  using enum HeaderVerdict;
  // Contains the four control characters the plain-text rule allows: tab, line feed, form feed and
  // carriage return.
  const Bytes text = bytes("Dear Sir,\r\n\tthanks\f\n");
  // The padded rows sit on the edges: 511 letters put the NUL at offset 511, the last one
  // examined, and 1023 spaces put the PDF marker at the last offset where it may start. In the
  // "ftyp" rows the literal is split because a hex escape takes in every hex digit after it, and
  // "f" is one.
  const std::vector<HeaderCase> cases = {
      {"a.zip", bytes("PK\x03\x04rest"), kAccepted},
      {"a.ODT", bytes("PK\x05\x06"), kAccepted},
      {"a.jar", bytes("PK\x07\x08"), kAccepted},
      {"a.zip", bytes("PK\x03"), kRefused},
      {"a.zip", kCompound, kRefused},
      {"a.docx", bytes("PK\x03\x04"), kAccepted},
      {"a.xlsx", kCompound, kAccepted},
      {"a.pptx", Bytes(kCompound.begin(), kCompound.end() - 1), kRefused},
      {"a.doc", kCompound, kAccepted},
      {"a.doc", bytes("{\\rtf1"), kAccepted},
      {"letter.doc", text, kAccepted},
      {"letter.doc", concat(kNul, text), kRefused},
      {"a.xls", {}, kRefused},
      // Only the first 512 bytes must look like text.
      {"a.doc", concat(Bytes(512, 'x'), kNul), kAccepted},
      {"a.doc", concat(Bytes(511, 'x'), kNul), kRefused},
      {"a.pdf", bytes("%PDF-1.7"), kAccepted},
      {"a.pdf", concat(Bytes(1023, ' '), bytes("%PDF-")), kAccepted},
      {"a.pdf", concat(Bytes(1024, ' '), bytes("%PDF-")), kRefused},
      {"a.pdf", bytes("%PDF"), kRefused},
      {"a.rtf", bytes("{\\rtf"), kAccepted},
      {"a.rtf", bytes("{\\rt"), kRefused},
      {"a.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, kAccepted},
      {"a.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, kRefused},
      {"a.jpeg", kJpeg, kAccepted},
      {"a.jpg", {0xFF, 0xD8}, kRefused},
      {"a.gif", bytes("GIF87a"), kAccepted},
      {"a.gif", bytes("GIF89a"), kAccepted},
      {"a.gif", bytes("GIF88a"), kRefused},
      {"a.bmp", bytes("BM"), kAccepted},
      {"a.tif", {'I', 'I', '*', 0}, kAccepted},
      {"a.tiff", {'M', 'M', 0, '*'}, kAccepted},
      {"a.tif", bytes("II*"), kRefused},
      {"a.wav", bytes("RIFF"), kAccepted},
      {"a.webp", bytes("RIF"), kRefused},
      {"a.mp4",
       bytes("\0\0\0\x18"
             "ftyp"sv),
       kAccepted},
      {"a.heic",
       bytes("\0\0\0\x18"
             "ftyp"sv),
       kAccepted},
      {"a.mov", bytes("ftyp\0\0\0\0"sv), kRefused},
      {"a.rar", {'R', 'a', 'r', '!', 0x1A, 0x07}, kAccepted},
      {"a.7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, kAccepted},
      {"a.tgz", {0x1F, 0x8B}, kAccepted},
      {"a.gz", {0x1F}, kRefused},
      {"a.txt", {}, kNoVerdict},
      {"a.mkv", kNul, kNoVerdict},
      {"zip", kNul, kNoVerdict},
      {".zip", kNul, kNoVerdict},
  };
  for (const HeaderCase& c : cases) {
    // A failure prints the sample's size instead of its content, which is often binary; the size
    // also tells apart rows that share a name.
    EXPECT_EQ(header_ok(c.name, c.sample), c.verdict)
        << c.name << " with " << c.sample.size() << " bytes";
  }
}

}  // namespace
}  // namespace corvessa::engine::content
