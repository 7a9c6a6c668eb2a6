/*
 * Checks mask_emails from both sides: addresses that must be masked, and texts with an "@" that
 * must come back unchanged.
 */
#include "desktop/commands/mask_emails.h"

#include <gtest/gtest.h>

#include <string_view>

namespace corvessa::desktop::commands {
namespace {

TEST(MaskEmailsTest, CutsEveryLocalPartToItsFirstCharacter) {
  struct Case {
    std::string_view text;
    std::string_view masked;
  };
  // In "Zoë-Ünal" the letters outside ASCII must count as part of the local part. With ASCII
  // letters alone the walk back would stop at "Ü" and leave "Zoë-Ün***" readable.
  const Case cases[] = {
      {"accesso di mario.rossi@studio.example riuscito", "accesso di m***@studio.example riuscito"},
      {"da anna@a.example a bruno_b@b.example.org", "da a***@a.example a b***@b.example.org"},
      {"utente: luca+lavoro@posta.example", "utente: l***@posta.example"},
      {"x@y.example", "x***@y.example"},
      {"Zoë-Ünal@ditta.example;", "Z***@ditta.example;"},
      // Quoted, the local part begins after the quote.
      {"\"anna@a.example\"", "\"a***@a.example\""},
      {"nessun indirizzo qui", "nessun indirizzo qui"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_emails(c.text), c.masked) << c.text;
}

TEST(MaskEmailsTest, LeavesAnAtSignThatIsNoAddress) {
  // Each text fails one of the two conditions, a usable character before the "@" or a dotted
  // domain after it.
  const std::string_view unchanged[] = {
      // A host without a dot.
      "ssh anna@server",
      // Nothing before it.
      "@anna.example apre la riga",
      "fine @",
      // No domain after it.
      "anna@ .example",
      "anna@-trattino.example",
      "anna@.example",
  };
  // The input is also the expected result, so an added "***" or a lost character fails.
  for (const std::string_view text : unchanged) EXPECT_EQ(mask_emails(text), text) << text;
}

}  // namespace
}  // namespace corvessa::desktop::commands
