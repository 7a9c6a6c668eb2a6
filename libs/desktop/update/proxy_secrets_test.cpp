#include "desktop/update/proxy_secrets.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::update {
namespace {

TEST(ProxySecrets, MasksUserAndPasswordInEveryForm) {
  const ProxySecrets secrets(
      http::ProxyMode::manual("http://mario%40rossi:p%C3%A0ss%2Fw@proxy.lan:3128"),
      "https://aggiornamenti.example/stable/latest.json");
  EXPECT_EQ(secrets.redact("proxy http://mario%40rossi:p%C3%A0ss%2Fw@proxy.lan:3128 rifiuta"),
            "proxy http://***:***@proxy.lan:3128 rifiuta");
  EXPECT_EQ(secrets.redact("utente mario@rossi, parola pàss/w"), "utente ***, parola ***");
  EXPECT_EQ(secrets.redact("errore di rete: timeout"), "errore di rete: timeout");
}

TEST(ProxySecrets, DirectRoutesHaveNone) {
  const ProxySecrets secrets(http::ProxyMode::no_proxy(), "https://aggiornamenti.example/");
  EXPECT_EQ(secrets.redact("errore di rete: user:pass"), "errore di rete: user:pass");
}

}  // namespace
}  // namespace corvessa::desktop::update
