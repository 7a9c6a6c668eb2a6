#include "engine/plan/name_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/names.h"

namespace corvessa::engine::plan {
namespace {

// ASCII names are hashed without building their key: the hash must be the
// key's own, whatever the length and wherever the capitals fall.
TEST(NameHash, ServerKeyHashIsTheHashOfTheKey) {
  std::vector<std::string> names = {"",
                                    "a",
                                    "Z",
                                    "@[`{",
                                    "nuovo-1.txt",
                                    "DOCUMENTO-12345.TXT",
                                    "Été.txt",
                                    "e\xCC\x81t\xC3\xA9.TXT",
                                    "\xE2\x84\xAA",
                                    "Straße"};
  for (int c = 0; c < 0x80; ++c) names.push_back(std::string(9, static_cast<char>(c)));
  const std::string alphabet = "AbCdEfGhIjKlMnOpQrStUvWxYz";
  for (std::size_t n = 0; n <= alphabet.size(); ++n) names.push_back(alphabet.substr(0, n));
  for (const bool fold : {false, true}) {
    for (const std::string& name : names) {
      EXPECT_EQ(server_key_hash(name, fold), key_hash(protocol::collation_key(name, fold)))
          << name << " fold " << fold;
    }
  }
  EXPECT_EQ(server_key_hash("Report.PDF", true), server_key_hash("report.pdf", true));
  EXPECT_NE(server_key_hash("Report.PDF", false), server_key_hash("report.pdf", false));
  EXPECT_NE(key_hash("a"), key_hash(std::string("a\0", 2)));
}

TEST(NameHash, JoinedHashFollowsTheText) {
  const std::vector<std::string> split = {"a", "b", "c"};
  const std::vector<std::string> joined = {"a/b", "c"};
  EXPECT_EQ(joined_hash(split, 2), joined_hash(joined, 1));
  EXPECT_EQ(joined_hash(split, 0), joined_hash({}, 0));
  EXPECT_NE(joined_hash(split, 1), joined_hash(split, 2));
  EXPECT_NE(joined_hash({"ab"}, 1), joined_hash({"a", "b"}, 2));
}

}  // namespace
}  // namespace corvessa::engine::plan
