#include "service/account/logo_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/account/logo_cache.h"
#include "service/log/logfile.h"

namespace corvessa::service::account::logo {
namespace {

using platform::testing::TempDir;
using protocol::AccountLogo;
using protocol::ClientError;
using Answer = std::expected<http::LogoAnswer, ClientError>;

const std::string kOldPng = std::string("\x89PNG\r\n\x1a\n", 8) + "vecchio";
const std::string kNewPng = std::string("\x89PNG\r\n\x1a\n", 8) + "nuovo";
constexpr std::string_view kArchiveUrl = "https://archivio.example.it";
constexpr std::string_view kUserEmail = "anna@example.it";
constexpr std::string_view kAppDigest =
    "31221A8B29D2C3E5ECB9AB80B3FFD00137E3E54172D1AF9065F46292CD200DAE";

AccountLogo account_logo(std::string hash, std::optional<std::string> source = std::nullopt) {
  return AccountLogo{.hash = std::move(hash), .source = std::move(source)};
}

Answer image(std::string content_type, std::string bytes, std::optional<std::string> etag) {
  return http::LogoImage{
      .bytes = std::move(bytes), .content_type = std::move(content_type), .etag = std::move(etag)};
}

TEST(LogoUpdateTest, Table) {
  struct Case {
    std::string name;
    // A light variant "h1" holding kOldPng.
    bool cached;
    std::optional<AccountLogo> logo;
    bool force;
    // None: the server must not be asked.
    std::optional<Answer> answer;
    std::optional<std::string> asked_with;
    std::optional<std::string> result;
    // The variant afterwards: its identity and image, or none.
    std::optional<std::pair<std::string, std::string>> after;
    std::string log;
  };
  const std::pair<std::string, std::string> old_logo{"h1", kOldPng};
  const std::vector<Case> cases = {
      {"nessun logo, niente in cache", false, std::nullopt, false, {}, {}, {}, {}, ""},
      {"nessun logo",
       true,
       std::nullopt,
       false,
       {},
       {},
       {},
       {},
       "INFO logo dell'organizzazione tolto dal server"},
      {"logo dell'istanza",
       true,
       account_logo("h2", "instance"),
       false,
       {},
       {},
       {},
       {},
       "INFO logo dell'organizzazione tolto dal server"},
      {"logo dell'applicazione",
       true,
       account_logo("\"" + std::string(kAppDigest) + "\""),
       false,
       {},
       {},
       {},
       {},
       "INFO logo dell'organizzazione tolto dal server"},
      {"stessa identità", true, account_logo("h1"), false, {}, {}, "h1", old_logo, ""},
      {"stessa identità, forzato", true, account_logo("h1"), true, Answer(http::LogoNotModified{}),
       "h1", "h1", old_logo, ""},
      {"nuovo logo", true, account_logo("h2"), false, image("image/png", kNewPng, "e2"), "h1", "e2",
       std::pair<std::string, std::string>{"e2", kNewPng},
       "INFO logo dell'organizzazione aggiornato"},
      {"primo logo senza etichetta", false, account_logo("h2"), false,
       image("image/png", kNewPng, ""), std::nullopt, "h2",
       std::pair<std::string, std::string>{"h2", kNewPng},
       "INFO logo dell'organizzazione aggiornato"},
      {"non modificato, niente in cache",
       false,
       account_logo("h2"),
       false,
       Answer(http::LogoNotModified{}),
       std::nullopt,
       {},
       {},
       ""},
      {"tipo con sequenze di controllo", true, account_logo("h2"), false,
       image("image/\x1b[2Jjpeg", kNewPng, "e2"), "h1", "h1", old_logo,
       "AVVISO logo dell'organizzazione non valido (image/\\u{1b}[2Jjpeg, " +
           std::to_string(kNewPng.size()) + " byte): non salvato"},
      {"rete giù, testo del server con sequenze di controllo", true, account_logo("h2"), false,
       Answer(std::unexpect, ClientError::network("gi\x1b]0;x\x07ù")), "h1", "h1", old_logo,
       "AVVISO scaricamento del logo dell'organizzazione non riuscito: errore di rete: "
       "gi\\u{1b}]0;x\\u{7}ù"},
      {"rete giù", true, account_logo("h2"), false,
       Answer(std::unexpect, ClientError::network("giù")), "h1", "h1", old_logo,
       "AVVISO scaricamento del logo dell'organizzazione non riuscito: errore di rete: giù"},
      {"rete giù, niente in cache",
       false,
       account_logo("h2"),
       false,
       Answer(std::unexpect, ClientError::network("giù")),
       std::nullopt,
       {},
       {},
       "AVVISO scaricamento del logo dell'organizzazione non riuscito"},
      {"logo tolto",
       true,
       account_logo("h2"),
       false,
       Answer(http::LogoMissing{}),
       "h1",
       {},
       {},
       ""},
      {"tipo sbagliato", true, account_logo("h2"), false, image("image/jpeg", kNewPng, "e2"), "h1",
       "h1", old_logo,
       "AVVISO logo dell'organizzazione non valido (image/jpeg, " + std::to_string(kNewPng.size()) +
           " byte): non salvato"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    ASSERT_TRUE(logfile::init(data.at("logs")));
    if (c.cached) {
      ASSERT_TRUE(
          write(data.path(), false, SavedLogo::of(kArchiveUrl, kUserEmail, "h1", "image/png"), kOldPng));
    }
    std::vector<std::optional<std::string>> asked;
    const Fetch fetch = [&](std::optional<std::string_view> known) -> Answer {
      asked.emplace_back(known);
      return c.answer.value_or(Answer(std::unexpect, ClientError::protocol("non chiesto")));
    };
    EXPECT_EQ(update(data.path(), false, kArchiveUrl, kUserEmail, c.logo, c.force, fetch), c.result);
    if (c.answer) {
      EXPECT_EQ(asked, std::vector{c.asked_with});
    } else {
      EXPECT_TRUE(asked.empty());
    }
    const auto after = load(data.path(), false, kArchiveUrl, kUserEmail);
    if (c.after) {
      ASSERT_TRUE(after);
      EXPECT_EQ(after->first.hash, c.after->first);
      EXPECT_EQ(after->second, c.after->second);
    } else {
      EXPECT_FALSE(after);
      EXPECT_FALSE(data.exists("logo/logo.json"));
      EXPECT_FALSE(data.exists("logo/logo.img"));
    }
    const std::string log = data.read("logs/corvessa.log");
    if (c.log.empty()) {
      EXPECT_EQ(log.find("logo"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST(LogoUpdateTest, AFailedSaveRemovesTheVariant) {
  TempDir data;
  ASSERT_TRUE(logfile::init(data.at("logs")));
  ASSERT_TRUE(write(data.path(), true, SavedLogo::of(kArchiveUrl, kUserEmail, "h1", "image/png"), kOldPng));
  // A folder in the way of the temporary image file.
  data.mkdir("logo/logo-scuro.img.tmp");
  const Fetch fetch = [](std::optional<std::string_view>) -> Answer {
    return image("image/png", kNewPng, "e2");
  };
  EXPECT_EQ(update(data.path(), true, kArchiveUrl, kUserEmail, account_logo("h2"), false, fetch),
            std::nullopt);
  EXPECT_FALSE(saved(data.path(), true, kArchiveUrl, kUserEmail));
  EXPECT_FALSE(data.exists("logo/logo-scuro.img"));
  EXPECT_NE(data.read("logs/corvessa.log")
                .find("AVVISO salvataggio del logo dell'organizzazione per il tema scuro non "
                      "riuscito"),
            std::string::npos);
}

}  // namespace
}  // namespace corvessa::service::account::logo
