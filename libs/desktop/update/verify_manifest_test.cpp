/*
 * Runs the manifest checks against real signatures made by the minisign program, and skips where
 * it is not installed. A test describes its manifest as a Spec, which starts out valid; the
 * fixture writes it as JSON, signs the result and passes it to verify_manifest with a fixed clock
 * and installed version. Since the signature is made after the change, a faulty value gets past
 * the signature check and reaches the rule under test. The last two tests need no manifest and
 * call signed_version and VerifiedRelease directly.
 */
#include "desktop/update/verify_manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/update/testing/minisign_tool.h"
#include "desktop/update/utc.h"

namespace corvessa::desktop::update {
namespace {

using Kind = ManifestError::Kind;
using testing::Minisign;
using testing::signature_text;

// The parts of a manifest a case changes; the rest stays valid.
struct Spec {
  // The values are raw JSON, so strings bring their own quotes and a case can put in a value of
  // another type.
  std::string format = "1";
  std::string channel = "\"stable\"";
  std::string version = "\"1.8.0\"";
  std::string pub_date = "\"2025-02-01T00:00:00Z\"";
  std::string expires_at = "\"2025-04-01T00:00:00Z\"";
  // The "platforms" object; empty: one "linux-x86_64" entry signed for 1.8.0.
  std::string platforms;
  // More members, written first.
  std::string extra;
};

class VerifyManifestTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests may
  // dereference key_ without asking.
  void SetUp() override {
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(signer_.made());
    key_.emplace(*UpdaterKey::from_config(signer_.public_key_text()));
  }

  // A package signature whose trusted comment ends with `last_field`.
  std::string package_signature(std::string_view last_field) const {
    // The field brings its own leading tab, and an empty one leaves a signature that names no
    // version. The signed bytes are a mere placeholder: verify_manifest never sees the package,
    // only the signature's form, key and trusted comment.
    return signature_text(signer_.sign(
        "package", fmt::format("timestamp:1700000000\tfile:c.AppImage{}", last_field)));
  }

  // Nothing is escaped for JSON here, so neither argument may contain a quote or a backslash. The
  // doubled braces are fmt's way to write single ones.
  std::string entry(std::string_view url, std::string_view signature) const {
    return fmt::format(R"({{"url":"{}","signature":"{}"}})", url, signature);
  }

  std::string text(const Spec& spec) const {
    // The default entry sits under the second of the context's platform keys, so the plain case
    // also covers a first key without a package.
    const std::string platforms =
        spec.platforms.empty()
            ? fmt::format(R"({{"linux-x86_64":{}}})", entry("https://example.org/c-1.8.0.AppImage",
                                                            package_signature("\tversion:1.8.0")))
            : spec.platforms;
    // The extra members come before the regular ones and have to end with their own comma; an
    // empty string adds nothing.
    return fmt::format(
        R"({{{}"format":{},"channel":{},"version":{},"pub_date":{},"expires_at":{},"notes":null,)"
        R"("notes_i18n":{{"it":"Novità","en":"News"}},"platforms":{}}})",
        spec.extra, spec.format, spec.channel, spec.version, spec.pub_date, spec.expires_at,
        platforms);
  }

  std::expected<std::optional<VerifiedRelease>, ManifestError> verify(
      const std::string& manifest, const VerifyContext& context) const {
    // Signs exactly the text that is then verified. Tests that need a missing, foreign or outdated
    // signature call verify_manifest themselves.
    const std::string signature =
        signature_text(signer_.sign(manifest, "timestamp:1\tfile:latest.json"));
    return verify_manifest(*key_, manifest, signature, context);
  }
  std::expected<std::optional<VerifiedRelease>, ManifestError> verify(const Spec& spec) const {
    return verify(text(spec), context_);
  }

  Minisign signer_;
  std::optional<UpdaterKey> key_;
  // The clock stands between the Spec's publication on 1 February and its expiry on 1 April, and
  // 1.7.3 is below its 1.8.0, so an unchanged Spec is an offer.
  VerifyContext context_{.installed_version = "1.7.3",
                         .platform_keys = {"linux-x86_64-appimage", "linux-x86_64"},
                         .now = *parse_utc("2025-03-01T00:00:00Z"),
                         .channel = Channel::kStable};
};

TEST_F(VerifyManifestTest, AcceptsTheNewerRelease) {
  const auto release = verify(Spec{});
  ASSERT_TRUE(release.has_value()) << release.error().text();
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ((*release)->platform, "linux-x86_64");
  EXPECT_EQ((*release)->url, "https://example.org/c-1.8.0.AppImage");
  EXPECT_EQ((*release)->version.text(), "1.8.0");
  EXPECT_EQ((*release)->channel, Channel::kStable);
  // The map sorts by language code, so the order in the JSON, Italian first, does not matter.
  EXPECT_EQ((*release)->notes,
            (std::map<std::string, std::string>{{"en", "News"}, {"it", "Novità"}}));
}

TEST_F(VerifyManifestTest, SignatureIsCheckedBeforeAnythingIsRead) {
  // Not even JSON: only the signature's verdict may come back.
  const std::string garbage = "{not json";
  // No signature at all is reported as missing, even though the bytes would not parse either.
  EXPECT_EQ(verify_manifest(*key_, garbage, std::nullopt, context_).error().text(),
            "firma del manifesto: aggiornamento senza firma");
  const Minisign other;
  // The signature fits the bytes but comes from a second key pair, so the verdict names the key
  // and not the content.
  EXPECT_EQ(verify_manifest(*key_, garbage, signature_text(other.sign(garbage, "t")), context_)
                .error()
                .text(),
            "firma del manifesto: aggiornamento firmato con una chiave diversa da quella attesa");
  const std::string manifest = text(Spec{});
  const std::string signature = signature_text(signer_.sign(manifest, "t"));
  std::string changed = manifest;
  // The first "1.8.0" in the text is the version member, which becomes 2.8.0. The manifest is
  // still well-formed JSON of the same length, so nothing but the signature can tell that it
  // changed.
  changed[changed.find("1.8.0")] = '2';
  EXPECT_EQ(verify_manifest(*key_, changed, signature, context_).error().text(),
            "firma del manifesto: firma dell'aggiornamento non valida");
}

// Compares whole messages, so a change of wording in the error texts has to be made here as well.
TEST_F(VerifyManifestTest, RejectionsInTheirTexts) {
  const std::string https = "https://example.org/c.AppImage";
  struct Case {
    Spec spec;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.format = "2"}, "formato del manifesto non supportato: 2"},
      {{.channel = "\"beta\""}, "manifesto del canale beta, atteso stable"},
      {{.expires_at = "\"2025-03-01T00:00:00Z\""}, "manifesto scaduto"},
      {{.expires_at = "\"2025-03-01T00:00:00+00:00\""},
       "manifesto non valido: expires_at: 2025-03-01T00:00:00+00:00"},
      {{.expires_at = "\"2025-03-01T00:00:00.5Z\""},
       "manifesto non valido: expires_at: 2025-03-01T00:00:00.5Z"},
      {{.expires_at = "\"2025-03-+1T00:00:00Z\""},
       "manifesto non valido: expires_at: 2025-03-+1T00:00:00Z"},
      {{.pub_date = "\"yesterday\""}, "manifesto non valido: pub_date: yesterday"},
      {{.version = "\"V1.8.0\""}, "versione non valida: V1.8.0"},
      {{.version = "\" 1.8 \""}, "versione non valida:  1.8 "},
      {{.version = "\"1.8.0-rc.1\""}, "versione di prova 1.8.0-rc.1 sul canale stabile: rifiutata"},
      {{.version = "\"1.7.2\""}, "versione 1.7.2 inferiore a quella installata (1.7.3): rifiutata"},
      {{.platforms = fmt::format(
            R"({{"linux-x86_64":{}}})",
            entry("http://example.org/c.AppImage", package_signature("\tversion:1.8.0")))},
       "pacchetto per linux-x86_64: indirizzo non HTTPS"},
      {{.platforms = fmt::format(
            R"({{"linux-x86_64":{}}})",
            entry("HTTPS://example.org/c.AppImage", package_signature("\tversion:1.8.0")))},
       "pacchetto per linux-x86_64: indirizzo non HTTPS"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})", entry(https, " "))},
       "pacchetto per linux-x86_64: aggiornamento senza firma"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})", entry(https, "bm9wZQ=="))},
       "pacchetto per linux-x86_64: firma dell'aggiornamento non valida"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})", entry(https, package_signature("")))},
       "pacchetto per linux-x86_64: firmato per la versione None, il manifesto dice 1.8.0"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.7.9")))},
       "pacchetto per linux-x86_64: firmato per la versione Some(\"1.7.9\"), il manifesto dice "
       "1.8.0"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.8.0+b2")))},
       "pacchetto per linux-x86_64: firmato per la versione Some(\"1.8.0+b2\"), il manifesto dice "
       "1.8.0"},
      {{.platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.8.\"0\\")))},
       "pacchetto per linux-x86_64: firmato per la versione Some(\"1.8.\\\"0\\\\\"), il manifesto "
       "dice 1.8.0"},
  };
  for (const Case& c : cases) {
    const auto verdict = verify(c.spec);
    // Stops the test here, because error() must not be called on a result that holds a value.
    ASSERT_FALSE(verdict.has_value()) << c.text;
    EXPECT_EQ(verdict.error().text(), c.text);
  }
}

TEST_F(VerifyManifestTest, PackageSignedForAnotherKeyIsRefused) {
  const Minisign other;
  // The trusted comment names the right version, so the key is the only thing wrong with this
  // signature.
  const std::string signature =
      signature_text(other.sign("package", "timestamp:1\tfile:c\tversion:1.8.0"));
  const Spec spec{.platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                           entry("https://example.org/c", signature))};
  EXPECT_EQ(verify(spec).error().text(),
            "pacchetto per linux-x86_64: aggiornamento firmato con una chiave diversa da quella "
            "attesa");
}

TEST_F(VerifyManifestTest, ReaderFaultsAreInvalid) {
  // The extra members stand first in the object. A second "format" therefore makes the regular one
  // the duplicate, while "Stable" with a capital is refused as a channel name before the regular
  // channel is reached.
  for (const auto& [extra, needle] : std::vector<std::pair<std::string, std::string>>{
           {R"("format":1,)", "duplicate field `format`"},
           {R"("channel":"Stable",)", "unknown variant"},
       }) {
    const auto verdict = verify(Spec{.extra = extra});
    ASSERT_FALSE(verdict.has_value());
    EXPECT_EQ(verdict.error().kind, Kind::kInvalid);
    // Only a part of the message is compared, so the words around it are free to change.
    EXPECT_NE(verdict.error().text().find(needle), std::string::npos) << verdict.error().text();
  }
  // Spec always writes a version, so the manifest without one is spelled out by hand. It goes
  // through the other overload, which signs any text.
  const std::string without_version =
      R"({"format":1,"channel":"stable","pub_date":"2025-02-01T00:00:00Z",)"
      R"("expires_at":"2026-01-01T00:00:00Z","platforms":{}})";
  const auto verdict = verify(without_version, context_);
  ASSERT_FALSE(verdict.has_value());
  EXPECT_NE(verdict.error().text().find("missing field `version`"), std::string::npos)
      << verdict.error().text();
}

// The counterpart of the rejections: values near a limit that must pass, and two cases that are
// valid but offer nothing.
TEST_F(VerifyManifestTest, AcceptedVariants) {
  struct Case {
    std::string name;
    Spec spec;
    // The client's channel, which has to agree with the one in the spec or the manifest is
    // refused.
    Channel channel = Channel::kStable;
    // The version offered; empty when nothing is.
    std::string offered;
  };
  const std::string https = "https://example.org/c.AppImage";
  // Expiry one second after the clock is the closest that still passes. The same version offers
  // nothing, although the default package is signed for 1.8.0, because equality returns before
  // packages are checked. 1.7.3+b1 counts as newer than 1.7.3, so build metadata takes part in the
  // order. A package signed for "v1.8.0" fits 1.8.0, as both sides are parsed. Packages for
  // another platform alone are no error, just no offer.
  const std::vector<Case> cases = {
      {"expires one second after now",
       {.expires_at = "\"2025-03-01T00:00:01Z\""},
       Channel::kStable,
       "1.8.0"},
      {"published next year", {.pub_date = "\"2026-03-01T00:00:00Z\""}, Channel::kStable, "1.8.0"},
      {"one leading v", {.version = "\"v1.8.0\""}, Channel::kStable, "1.8.0"},
      {"two leading v", {.version = "\"vv1.8.0\""}, Channel::kStable, "1.8.0"},
      {"same version", {.version = "\"1.7.3\""}, Channel::kStable, ""},
      {"release candidate on beta",
       {.channel = "\"beta\"",
        .version = "\"1.8.0-rc.1\"",
        .platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.8.0-rc.1")))},
       Channel::kBeta,
       "1.8.0-rc.1"},
      {"build metadata is newer",
       {.version = "\"1.7.3+b1\"",
        .platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.7.3+b1")))},
       Channel::kStable,
       "1.7.3+b1"},
      {"signed for v1.8.0",
       {.platforms = fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:v1.8.0")))},
       Channel::kStable,
       "1.8.0"},
      {"no package for this platform",
       {.platforms = fmt::format(R"({{"windows-x86_64":{}}})",
                                 entry(https, package_signature("\tversion:1.8.0")))},
       Channel::kStable,
       ""},
      {"unknown keys and null size and digest",
       {.platforms = fmt::format(
            R"({{"linux-x86_64":{{"url":"{}","signature":"{}","size":null,"sha256":null,"x":1}}}})",
            https, package_signature("\tversion:1.8.0")),
        .extra = R"("mirror":"elsewhere",)"},
       Channel::kStable,
       "1.8.0"},
  };
  for (const Case& c : cases) {
    // A copy, so that one case's channel does not carry over to the next.
    VerifyContext context = context_;
    context.channel = c.channel;
    const auto verdict = verify(text(c.spec), context);
    ASSERT_TRUE(verdict.has_value()) << c.name << ": " << verdict.error().text();
    // A verdict can succeed and still hold no release; that case is compared as the empty string.
    EXPECT_EQ(verdict->has_value() ? (*verdict)->version.text() : "", c.offered) << c.name;
  }
}

TEST_F(VerifyManifestTest, MostSpecificPlatformWinsAndLastDuplicateCounts) {
  // One signature serves all three entries, because it covers neither the address nor the
  // platform; the addresses tell which entry was taken.
  const std::string signature = package_signature("\tversion:1.8.0");
  const Spec spec{
      .platforms = fmt::format(
          R"({{"linux-x86_64":{},"linux-x86_64-appimage":{},"linux-x86_64-appimage":{}}})",
          entry("https://example.org/plain", signature),
          entry("https://example.org/first", signature),
          entry("https://example.org/last", signature))};
  const auto release = verify(spec);
  ASSERT_TRUE(release.has_value() && release->has_value());
  // The plain key comes first in the JSON, but the order of the context's platform keys decides.
  EXPECT_EQ((*release)->platform, "linux-x86_64-appimage");
  EXPECT_EQ((*release)->url, "https://example.org/last");
}

// The version field is found by its prefix wherever it stands among the tab-separated fields, and
// the first one wins.
TEST(SignedVersion, TakesTheFirstVersionField) {
  if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
  const Minisign signer;
  const auto sign = [&](std::string_view comment) {
    return signature_text(signer.sign("x", comment));
  };
  EXPECT_EQ(signed_version(sign("version:1.8.0\tversion:2.0.0")), "1.8.0");
  // White space stays in the result; parse_version trims it later, when the versions are compared.
  EXPECT_EQ(signed_version(sign("file:a\tversion: 1.8.0 ")), " 1.8.0 ");
  // A field with nothing after the colon gives an empty string, which is different from having no
  // field.
  EXPECT_EQ(signed_version(sign("file:a\tversion:")), "");
  // A space does not separate fields, so this is a single field that starts with "file:".
  EXPECT_EQ(signed_version(sign("file:a version:1.8.0")), std::nullopt);
  EXPECT_EQ(signed_version("not a signature"), std::nullopt);
}

TEST(VerifiedReleaseTest, MatchesAndNewest) {
  const VerifiedRelease release{.platform = "linux-x86_64",
                                .url = "https://example.org/a",
                                .signature = "c2ln",
                                .version = *parse_semver("1.8.0")};
  // The version may carry a "v" and the signature white space around it; the calls below each
  // change one part and must fail.
  EXPECT_TRUE(release.matches("v1.8.0", "https://example.org/a", " c2ln\n"));
  EXPECT_FALSE(release.matches("1.8.0+b1", "https://example.org/a", "c2ln"));
  // Addresses are compared as plain text, so a trailing slash is enough to make them differ.
  EXPECT_FALSE(release.matches("1.8.0", "https://example.org/a/", "c2ln"));
  EXPECT_FALSE(release.matches("1.8.0", "https://example.org/a", "c2lm"));
  EXPECT_FALSE(release.matches("nope", "https://example.org/a", "c2ln"));

  // Both copies keep version 1.8.0, so in the tie below only their position decides.
  VerifiedRelease beta = release;
  beta.channel = Channel::kBeta;
  VerifiedRelease stable = release;
  stable.url = "https://example.org/stable";
  const std::vector<VerifiedRelease> tie = {beta, stable};
  EXPECT_EQ(VerifiedRelease::newest(tie)->url, "https://example.org/stable");
  VerifiedRelease newer = beta;
  // A pre-release of 1.9.0 still ranks above 1.8.0. It stands first in the list, which shows that
  // the last place only matters between equal versions, and that the channel plays no part.
  newer.version = *parse_semver("1.9.0-beta.1");
  const std::vector<VerifiedRelease> mixed = {newer, stable};
  EXPECT_EQ(VerifiedRelease::newest(mixed)->version.text(), "1.9.0-beta.1");
  EXPECT_EQ(VerifiedRelease::newest({}), nullptr);
}

}  // namespace
}  // namespace corvessa::desktop::update
