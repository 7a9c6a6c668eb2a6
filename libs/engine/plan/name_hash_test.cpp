/*
 * Compares the hashes taken straight from names with key_hash of the keys built in full, over
 * names chosen by length, case and encoding. The lists run with folding on and off, and for local
 * keys under several platform rules, one of which has keys unlike the names. Single comparisons
 * then check that case, length and separators count where they should.
 */
#include "engine/plan/name_hash.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rules.h"
#include "protocol/names.h"

namespace corvessa::engine::plan {
namespace {

// ASCII names are hashed without building their key: the hash must be the
// key's own, whatever the length and wherever the capitals fall.
TEST(NameHash, ServerKeyHashIsTheHashOfTheKey) {
  // The fourth name holds the characters just before and after A-Z and a-z, so a range off by one
  // would show. The last four names are not ASCII and take the path that builds the key.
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
  // Nine equal bytes give one full word and a tail that overlaps it from byte 1, so each ASCII
  // value is tried in every byte position.
  for (int c = 0; c < 0x80; ++c) names.push_back(std::string(9, static_cast<char>(c)));
  const std::string alphabet = "AbCdEfGhIjKlMnOpQrStUvWxYz";
  // Lengths 0 to 26 reach each way of reading the end: 5 goes byte by byte, 16 leaves no tail, 26
  // rereads bytes 18 to 25.
  for (std::size_t n = 0; n <= alphabet.size(); ++n) names.push_back(alphabet.substr(0, n));
  for (const bool fold : {false, true}) {
    for (const std::string& name : names) {
      EXPECT_EQ(server_key_hash(name, fold), key_hash(protocol::collation_key(name, fold)))
          << name << " fold " << fold;
    }
  }
  EXPECT_EQ(server_key_hash("Report.PDF", true), server_key_hash("report.pdf", true));
  EXPECT_NE(server_key_hash("Report.PDF", false), server_key_hash("report.pdf", false));
  // Both tails are the same word, as the zero byte adds no bits; the length mixed in at the start
  // tells them apart.
  EXPECT_NE(key_hash("a"), key_hash(std::string("a\0", 2)));
}

// Rules that promise nothing of ASCII keys, whose keys are not the names.
class ReversedKeyRules final : public platform::PlatformRules {
 public:
  platform::PlatformProfile profile() const override { return platform::PlatformProfile::kLinux; }
  std::optional<platform::NameIssue> check_name(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<platform::NameIssue> check_path(std::size_t,
                                                const platform::RelPath&) const override {
    return std::nullopt;
  }
  // Foto.JPG becomes GPJ.otoF, so hashing the name in place of its key would be noticed.
  std::string name_key(std::string_view name) const override {
    return std::string(name.rbegin(), name.rend());
  }
  bool is_ignored(std::string_view) const override { return false; }
};

// Local keys of ASCII names are hashed from the names where the rules
// promise what their keys are, and from the keys everywhere else; both keys
// of a name hashed at once agree with each hashed alone.
TEST(NameHash, LocalKeyHashIsTheHashOfTheKey) {
  // The last name has a pure ASCII first word and proves not to be ASCII only in the tail, after
  // hashing has begun.
  std::vector<std::string> names = {"",
                                    "a",
                                    "Z",
                                    "Foto.JPG",
                                    "documento-12345.txt",
                                    "DOCUMENTO-12345.TXT",
                                    "Été.txt",
                                    "E\xCC\x81t\xC3\xA9.TXT",
                                    "\xE2\x84\xAA",
                                    "Straße",
                                    "abcdefgh\xC3\x89"};
  // The capital N keeps key_hashes from using one hash for both keys unless both are lowered or
  // neither is.
  for (int c = 1; c < 0x80; ++c) names.push_back("Nome" + std::string(5, static_cast<char>(c)));
  const platform::StandardRules windows(platform::PlatformProfile::kWindows);
  const platform::StandardRules macos(platform::PlatformProfile::kMacOs);
  const platform::StandardRules linux_rules(platform::PlatformProfile::kLinux);
  const ReversedKeyRules reversed;
  for (const platform::PlatformRules* rules : std::initializer_list<const platform::PlatformRules*>{
           &windows, &macos, &linux_rules, &reversed}) {
    for (const std::string& name : names) {
      EXPECT_EQ(local_key_hash(*rules, name), key_hash(rules->name_key(name)))
          << name << " profile " << static_cast<int>(rules->profile());
      for (const bool fold : {false, true}) {
        const KeyHashes both = key_hashes(*rules, name, fold);
        EXPECT_EQ(both.server, server_key_hash(name, fold)) << name << " fold " << fold;
        EXPECT_EQ(both.local, local_key_hash(*rules, name)) << name << " fold " << fold;
      }
    }
  }
  EXPECT_EQ(local_key_hash(windows, "Foto.JPG"), local_key_hash(windows, "foto.jpg"));
  EXPECT_NE(local_key_hash(linux_rules, "Foto.JPG"), local_key_hash(linux_rules, "foto.jpg"));
}

TEST(NameHash, JoinedHashFollowsTheText) {
  const std::vector<std::string> split = {"a", "b", "c"};
  const std::vector<std::string> joined = {"a/b", "c"};
  // Components a and b against the single component a/b: both feed the same three bytes to the
  // hash.
  EXPECT_EQ(joined_hash(split, 2), joined_hash(joined, 1));
  EXPECT_EQ(joined_hash(split, 0), joined_hash({}, 0));
  EXPECT_NE(joined_hash(split, 1), joined_hash(split, 2));
  // ab and a/b differ by the separator alone.
  EXPECT_NE(joined_hash({"ab"}, 1), joined_hash({"a", "b"}, 2));
}

}  // namespace
}  // namespace corvessa::engine::plan
