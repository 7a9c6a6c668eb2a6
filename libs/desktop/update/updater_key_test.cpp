/*
 * Tests the updater key against signatures made by the minisign program. The fixture makes a fresh
 * key pair for each test and loads its public half through from_config, so the path from key text
 * to verdict is used as a whole. Signature files are altered as lists of lines: 0 the untrusted
 * comment, 1 the signature, 2 the trusted comment, 3 the global signature. Tests on the fixture
 * are skipped where minisign can't be run; those on malformed keys need no program.
 */
#include "desktop/update/updater_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "desktop/update/testing/minisign_tool.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::desktop::update {
namespace {

using testing::Minisign;
using testing::signature_text;

constexpr std::string_view kComment = "timestamp:1700000000\tfile:corvessa.AppImage\tversion:1.8.0";

// Splits at line feeds; a final one adds no empty line. On a last line without one, `end` is npos
// and the huge count is cut to what is left.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Every line gets `end`, the last too, so joined(lines_of(file)) gives back a file that ends in a
// line feed.
std::string joined(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string out;
  for (const std::string& line : lines) out += line + std::string(end);
  return out;
}

// The signature file with one byte of the decoded line `line` changed.
std::string flip_decoded(const std::string& file, std::size_t line, std::size_t byte) {
  std::vector<std::string> lines = lines_of(file);
  std::string decoded = *base::base64_decode(lines[line]);
  decoded[byte] = static_cast<char>(decoded[byte] ^ 0x01);
  lines[line] = base::base64_encode(decoded);
  return joined(lines);
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class UpdaterKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies may
    // use key_ unchecked.
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(signer_.made());
    auto key = UpdaterKey::from_config(signer_.public_key_text());
    ASSERT_TRUE(key.has_value());
    key_.emplace(std::move(*key));
  }

  Minisign signer_;
  std::optional<UpdaterKey> key_;
};

TEST(UpdaterKeyConfig, UnsetKeysAreNotConfigured) {
  for (std::string_view text : {"", "  \n\t", " DA_IMPOSTARE_CHIAVE_PUBBLICA_UPDATER\n"}) {
    EXPECT_EQ(UpdaterKey::from_config(text).error(), UpdateVerifyError::kKeyNotConfigured) << text;
  }
}

TEST(UpdaterKeyConfig, MalformedKeysAreInvalid) {
  const std::string comment = "untrusted comment: minisign public key 0\n";
  // The algorithm of a signature line where the key's belongs.
  const std::string wrong_algorithm = "ED" + std::string(8, 'k') + std::string(32, 'p');
  // In turn: no base64, bytes that are not UTF-8, a file without a data line, a key line of 22
  // bytes, and one of the full 42 bytes (2 + 8 + 32) with the wrong algorithm.
  for (const std::string& text : {
           std::string("not base64!"),
           base::base64_encode("\xff\xfe"),
           base::base64_encode(comment),
           base::base64_encode(comment + base::base64_encode("Ed" + std::string(20, 'x')) + "\n"),
           base::base64_encode(comment + base::base64_encode(wrong_algorithm) + "\n"),
       }) {
    EXPECT_EQ(UpdaterKey::from_config(text).error(), UpdateVerifyError::kInvalidKey) << text;
  }
}

TEST_F(UpdaterKeyTest, KeyIdIsTheKeyLinesSecondToNinthBytes) {
  const std::string pub = *base::base64_decode(signer_.public_key_text());
  const std::string line = lines_of(pub)[1];
  const std::string decoded = *base::base64_decode(line);
  const minisign::KeyId& id = key_->key_id();
  EXPECT_EQ(std::string(id.begin(), id.end()), decoded.substr(2, 8));
}

TEST_F(UpdaterKeyTest, SignatureVariants) {
  const std::string data = "{\"format\":1}";
  const std::string good = signer_.sign(data, kComment);
  const Minisign other;
  struct Case {
    std::string name;
    std::string data;
    std::optional<std::string> signature;
    std::optional<UpdateVerifyError> error;
  };
  std::vector<std::string> edited_comment = lines_of(good);
  // The global signature covers the trusted comment, so one added letter must spoil the file
  // though the data still matches.
  edited_comment[2] += "x";
  // An absent `error` means that the signature must be accepted; otherwise exactly that error must
  // come back.
  const std::vector<Case> cases = {
      {"good", data, signature_text(good), std::nullopt},
      {"good with blanks around", data, " \n" + signature_text(good) + "\n", std::nullopt},
      {"no signature", data, std::nullopt, UpdateVerifyError::kMissingSignature},
      {"blank signature", data, " \t\n", UpdateVerifyError::kMissingSignature},
      {"another key", data, signature_text(other.sign(data, kComment)),
       UpdateVerifyError::kWrongKey},
      {"legacy", data, signature_text(signer_.sign(data, kComment, /*legacy=*/true)),
       UpdateVerifyError::kInvalidSignature},
      {"flipped data byte", "{\"format\":2}", signature_text(good),
       UpdateVerifyError::kInvalidSignature},
      {"edited trusted comment", data, signature_text(joined(edited_comment)),
       UpdateVerifyError::kInvalidSignature},
      {"not base64", data, "%%%", UpdateVerifyError::kInvalidSignature},
      {"not a signature file", data, signature_text("hello\n"),
       UpdateVerifyError::kInvalidSignature},
      {"signature file not in base64", data, good, UpdateVerifyError::kInvalidSignature},
  };
  for (const Case& c : cases) {
    const auto verdict = key_->verify(c.data, c.signature);
    if (c.error) {
      EXPECT_EQ(verdict, std::unexpected(*c.error)) << c.name;
    } else {
      EXPECT_TRUE(verdict.has_value()) << c.name;
    }
  }
}

TEST_F(UpdaterKeyTest, FileIsVerifiedAsItsBytes) {
  platform::testing::TempDir dir;
  // Longer than the one-mebibyte pieces that verify_file reads: 3145745 bytes need at least four
  // reads, so the digest must carry on across them.
  const std::string data = random_bytes(3 * 1024 * 1024 + 17, 7);
  dir.write("package", data);
  const std::string signature = signature_text(signer_.sign_file(dir.at("package"), kComment));
  EXPECT_TRUE(key_->verify_file(dir.at("package"), signature).has_value());

  std::string tampered = data;
  // Offset 2097152 lies beyond the first two pieces, so hashing only the start of the file would
  // miss the change.
  tampered[2 * 1024 * 1024] ^= 0x40;
  dir.write("package", tampered);
  EXPECT_EQ(key_->verify_file(dir.at("package"), signature),
            std::unexpected(UpdateVerifyError::kInvalidSignature));
  // A file that cannot be opened gives no digest, and that is reported like a bad signature.
  EXPECT_EQ(key_->verify_file(dir.at("missing"), signature),
            std::unexpected(UpdateVerifyError::kInvalidSignature));
}

// Runs each variant through both this code and `minisign -V -H` and asks that they agree; no
// expected verdict is written down, so the program's answer is the measure.
TEST_F(UpdaterKeyTest, AcceptsExactlyWhatMinisignAccepts) {
  const Minisign other;
  struct Variant {
    std::string name;
    // (data, its good prehashed signature file) → (data checked, file checked)
    std::function<std::pair<std::string, std::string>(const std::string&, const std::string&)> make;
  };
  const std::vector<Variant> variants = {
      {"as signed", [](const auto& d, const auto& s) { return std::pair(d, s); }},
      {"legacy",
       [&](const auto& d, const auto&) {
         return std::pair(d, signer_.sign(d, kComment, /*legacy=*/true));
       }},
      {"another key",
       [&](const auto& d, const auto&) { return std::pair(d, other.sign(d, kComment)); }},
      {"one more byte", [](const auto& d, const auto& s) { return std::pair(d + "!", s); }},
      {"flipped data byte",
       [](const auto& d, const auto& s) {
         std::string changed = d;
         if (!changed.empty()) changed[changed.size() / 2] ^= 0x20;
         // Empty data has no byte to flip, so one byte is put in its place; otherwise the variant
         // would equal "as signed".
         return std::pair(changed.empty() ? std::string("x") : changed, s);
       }},
      {"algorithm says legacy",
       [](const auto& d, const auto& s) {
         std::vector<std::string> lines = lines_of(s);
         std::string decoded = *base::base64_decode(lines[1]);
         // "ED" marks a prehashed signature and "Ed" a legacy one; only the mark changes here, the
         // signature bytes stay.
         decoded[1] = 'd';
         lines[1] = base::base64_encode(decoded);
         return std::pair(d, joined(lines));
       }},
      {"flipped key id",
       [](const auto& d, const auto& s) { return std::pair(d, flip_decoded(s, 1, 4)); }},
      {"flipped signature",
       [](const auto& d, const auto& s) { return std::pair(d, flip_decoded(s, 1, 40)); }},
      {"flipped global signature",
       [](const auto& d, const auto& s) { return std::pair(d, flip_decoded(s, 3, 10)); }},
      {"edited trusted comment",
       [](const auto& d, const auto& s) {
         std::vector<std::string> lines = lines_of(s);
         lines[2].back() ^= 0x01;
         return std::pair(d, joined(lines));
       }},
      {"edited untrusted comment",
       [](const auto& d, const auto& s) {
         std::vector<std::string> lines = lines_of(s);
         // Neither signature covers this line.
         lines[0] += " changed";
         return std::pair(d, joined(lines));
       }},
      {"no global signature",
       [](const auto& d, const auto& s) {
         std::vector<std::string> lines = lines_of(s);
         lines.pop_back();
         return std::pair(d, joined(lines));
       }},
      {"lines ending in CR LF",
       [](const auto& d, const auto& s) { return std::pair(d, joined(lines_of(s), "\r\n")); }},
      {"no final line feed",
       [](const auto& d, const auto& s) {
         std::string file = s;
         file.pop_back();
         return std::pair(d, file);
       }},
      {"lines after the file",
       [](const auto& d, const auto& s) { return std::pair(d, s + "trailing\n"); }},
  };
  int accepted = 0;
  for (std::size_t size : {0u, 1u, 1000u, 70'000u}) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    const std::string good = signer_.sign(data, kComment);
    // An empty result means that minisign failed, and the variants would then index lines that are
    // not there.
    ASSERT_FALSE(good.empty());
    for (const Variant& variant : variants) {
      const auto [checked, file] = variant.make(data, good);
      // Our side takes the file in base64, the program takes it raw.
      const bool ours = key_->verify(checked, signature_text(file)).has_value();
      EXPECT_EQ(ours, signer_.verifies(checked, file)) << variant.name << ", " << size << " bytes";
      accepted += ours;
    }
  }
  // The table holds both verdicts, or it would prove nothing.
  EXPECT_GT(accepted, 0);
  // 4 is the number of sizes in the loop above and must change with them. Equality would mean that
  // not one variant was refused.
  EXPECT_LT(accepted, 4 * static_cast<int>(variants.size()));
}

}  // namespace
}  // namespace corvessa::desktop::update
