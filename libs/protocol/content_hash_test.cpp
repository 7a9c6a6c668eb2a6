#include "protocol/content_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvessa::protocol {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContentHash, StandardVectors) {
  struct Row {
    std::string input;
    const char* digest;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ContentHash::of(bytes(row.input)).text(), row.digest) << row.input.size();
  }
}

TEST(ContentHasher, EmptyPiecesChangeNothing) {
  ContentHasher h = ContentHash::hasher();
  h.update(bytes("a"));
  h.update(bytes(""));
  h.update(bytes("bc"));
  EXPECT_EQ(std::move(h).finish(), ContentHash::of(bytes("abc")));
  EXPECT_EQ(ContentHash::hasher().finish(), ContentHash::of(bytes("")));
}

// Around 55/56 bytes the length field still fits in the last block or forces
// another one; around 64 the content itself fills a block.
TEST(ContentHasher, EverySplitAroundTheBlockBoundaries) {
  struct Row {
    std::size_t length;
    const char* digest;
  };
  const Row rows[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
  };
  for (const Row& row : rows) {
    const std::string input(row.length, 'a');
    const std::string_view all = input;
    EXPECT_EQ(ContentHash::of(bytes(all)).text(), row.digest);

    for (std::size_t i = 0; i <= row.length; ++i) {
      for (std::size_t j = i; j <= row.length; ++j) {
        ContentHasher h;
        h.update(bytes(all.substr(0, i)));
        h.update(bytes(all.substr(i, j - i)));
        h.update(bytes(all.substr(j)));
        ASSERT_EQ(std::move(h).finish().text(), row.digest)
            << row.length << " split at " << i << ", " << j;
      }
    }

    ContentHasher one_by_one;
    for (std::size_t i = 0; i < row.length; ++i) one_by_one.update(bytes(all.substr(i, 1)));
    EXPECT_EQ(std::move(one_by_one).finish().text(), row.digest) << row.length;
  }
}

TEST(ContentHash, DebugAndDisplayText) {
  const ContentHash computed = ContentHash::of(bytes("abc"));
  EXPECT_EQ(debug_text(computed), "sha256:\"ba7816bf8f01\"");
  EXPECT_EQ(computed.text().size(), 64u);

  const struct {
    std::string_view server_text;
    std::string_view debug;
  } received[] = {
      {"abc", R"(sha256:"abc")"},
      {"", R"(sha256:"")"},
      // Shortened by characters, never inside one.
      {"ééééééééééééé", R"(sha256:"éééééééééééé")"},
      // Nothing the server sends reaches a log line raw.
      {"\xff\xfe", R"(sha256:"\xff\xfe")"},
      {"ab\ncd\x1b[2J\"\\", R"(sha256:"ab\ncd\u{1b}[2J\"\\")"},
      {std::string_view("\0z", 2), R"(sha256:"\0z")"},
  };
  for (const auto& row : received) {
    EXPECT_EQ(debug_text(ContentHash(std::string(row.server_text))), row.debug);
  }
}

TEST(ContentHash, ServerTextIsTakenUnchanged) {
  const ContentHash local = ContentHash::of(bytes("abc"));
  auto upper = base::json::read_text<ContentHash>(
      "\"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\"");
  ASSERT_TRUE(upper);
  EXPECT_NE(*upper, local);
  EXPECT_EQ(base::json::read_text<ContentHash>("\"not hex\"")->text(), "not hex");
  EXPECT_EQ(base::json::read_text<ContentHash>("12").error().message,
            "invalid type: integer `12`, expected a string");
  EXPECT_EQ(base::json::write_compact(local.to_json()),
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"");
}

TEST(ContentHash, OrdersByBytes) {
  const std::set<ContentHash> hashes{ContentHash("b"), ContentHash("é"), ContentHash("B"),
                                     ContentHash("a")};
  std::vector<std::string> texts;
  for (const ContentHash& h : hashes) texts.push_back(h.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "b", "é"}));
}

// Texts of the digest's own form are kept in a shorter form of their own:
// every text still reads back, compares and sorts as the server wrote it.
TEST(ContentHash, EveryTextReadsBackComparesAndSortsAsWritten) {
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::vector<std::string> texts{
      digest,
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      // One digit short, one too many, upper case, one digit out of range.
      digest.substr(0, 63),
      digest + "0",
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ag",
      "g",
      "",
  };
  for (const std::string& a : texts) {
    const ContentHash hash(a);
    EXPECT_EQ(hash.text(), a);
    EXPECT_EQ(base::json::write_compact(hash.to_json()), "\"" + a + "\"");
    ContentHash copy = hash;
    EXPECT_EQ(copy.text(), a);
    ContentHash moved = std::move(copy);
    EXPECT_EQ(moved.text(), a);
    copy = moved;
    EXPECT_EQ(copy, hash);
    for (const std::string& b : texts) {
      EXPECT_EQ(hash == ContentHash(b), a == b) << a << " " << b;
      EXPECT_EQ(hash <=> ContentHash(b), a <=> b) << a << " " << b;
    }
  }
  EXPECT_EQ(ContentHash(digest), ContentHash::of(bytes("abc")));
  EXPECT_EQ(ContentHash().text(), "");
}

}  // namespace
}  // namespace corvessa::protocol
