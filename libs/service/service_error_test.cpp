/*
 * Checks how ServiceError is made from a ClientError and written as JSON. Tables pair an error
 * with the exact text or kind expected, and each row goes through ServiceError::from(). Structured
 * server errors are compared as whole JSON strings, text errors by the kind their beginning
 * selects. The last two tests walk the kinds by their name table and look for a marker string that
 * must not come through.
 */
#include "service/service_error.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa::service {
namespace {

using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;

// Raw code and status are set by calls, not in the braces of an ApiError, so this lets a table row
// stay one expression. The error is taken by value and the changed copy returned.
ApiError with_origin(ApiError error, std::optional<std::string_view> raw_code,
                     std::uint16_t status) {
  error.set_raw_code(raw_code);
  error.set_http_status(status);
  return error;
}

TEST(ServiceErrorTest, FromServerErrors) {
  ApiError legal{.code = ErrorCode::kLegalAcceptanceRequired, .message = "Accetta i termini"};
  legal.set_url("https://archivio.example/termini");
  // Copied with the https address already set, so the row also shows that setting an http one does
  // not leave the earlier address behind.
  ApiError legal_unsafe = legal;
  legal_unsafe.set_url("http://archivio.example/termini");
  struct Case {
    ApiError error;
    std::string_view json;
  };
  // Only the unknown code carries the server's message, with its double blank made single, and an
  // empty message leaves the key out. A missing retry_after_s is written as null, while a missing
  // raw_code is left out. A missing min_version or new_url becomes an empty string; so does an
  // http new_url, and the https one loses its blanks and final slash.
  const Case cases[] = {
      {{.code = ErrorCode::kRateLimited, .message = "Troppe richieste", .retry_after_s = 30},
       R"({"kind":"server","code":"rate_limited","retry_after_s":30})"},
      {{.code = ErrorCode::kRateLimited, .message = "Troppe richieste"},
       R"({"kind":"server","code":"rate_limited","retry_after_s":null})"},
      {with_origin({.code = ErrorCode::kNotFound, .message = "Non trovato"}, "not_found", 404),
       R"({"kind":"server","code":"not_found","retry_after_s":null,"raw_code":"not_found","http_status":404})"},
      {with_origin({.code = ErrorCode::kNotFound, .message = ""}, std::nullopt, 404),
       R"({"kind":"server","code":"not_found","retry_after_s":null,"http_status":404})"},
      {with_origin({.code = ErrorCode::kUnknown, .message = "Qualcosa  non va", .retry_after_s = 5},
                   "strano", 418),
       R"({"kind":"server","code":"unknown","retry_after_s":5,"message":"Qualcosa non va","raw_code":"strano","http_status":418})"},
      {{.code = ErrorCode::kUnknown, .message = ""},
       R"({"kind":"server","code":"unknown","retry_after_s":null})"},
      {legal,
       R"({"kind":"server","code":"legal_acceptance_required","retry_after_s":null,"url":"https://archivio.example/termini"})"},
      {legal_unsafe,
       R"({"kind":"server","code":"legal_acceptance_required","retry_after_s":null})"},
      {{.code = ErrorCode::kClientTooOld, .message = "aggiorna"},
       R"({"kind":"client_too_old","min_version":""})"},
      {{.code = ErrorCode::kClientTooOld, .message = "aggiorna", .min_version = "2.1.0"},
       R"({"kind":"client_too_old","min_version":"2.1.0"})"},
      {{.code = ErrorCode::kArchiveMoved, .message = "spostato"},
       R"({"kind":"archive_moved","new_url":""})"},
      {{.code = ErrorCode::kArchiveMoved,
        .message = "spostato",
        .moved = protocol::ArchiveMoved{.new_base_url = " https://nuovo.example/ "}},
       R"({"kind":"archive_moved","new_url":"https://nuovo.example"})"},
      {{.code = ErrorCode::kArchiveMoved,
        .message = "spostato",
        .moved = protocol::ArchiveMoved{.new_base_url = "http://nuovo.example"}},
       R"({"kind":"archive_moved","new_url":""})"},
  };
  for (const Case& c : cases) {
    // The strings are compared whole, so the order of the keys and the absence of others count
    // too.
    EXPECT_EQ(ServiceError::from(ClientError::api(c.error)).to_compact_json(), c.json);
  }
}

TEST(ServiceErrorTest, FromTextErrorsByTheirBeginning) {
  using Kind = ServiceError::Kind;
  struct Case {
    ClientError error;
    Kind kind;
  };
  // The constructor used matters as much as the text: "tls:" selects kTls for a protocol error but
  // stays kNetwork for a network error. The match is case-sensitive and only at the start, so
  // "TLS: maiuscolo" is kInternal and "errore proxy_auth_required" is plain kNetwork.
  const Case cases[] = {
      {ClientError::network("proxy_auth_required"), Kind::kProxyAuthRequired},
      {ClientError::network("proxy_auth_required: il proxy chiede la password"),
       Kind::kProxyAuthRequired},
      {ClientError::network("errore proxy_auth_required"), Kind::kNetwork},
      {ClientError::network("timeout"), Kind::kNetwork},
      {ClientError::network(""), Kind::kNetwork},
      {ClientError::protocol("tls: certificato scaduto"), Kind::kTls},
      {ClientError::protocol("insecure: serve https"), Kind::kInsecureUrl},
      {ClientError::protocol("indirizzo non valido"), Kind::kInvalidUrl},
      {ClientError::protocol("TLS: maiuscolo"), Kind::kInternal},
      {ClientError::protocol("ti"), Kind::kInternal},
      {ClientError::protocol("risposta illeggibile"), Kind::kInternal},
      {ClientError::network("tls: di rete"), Kind::kNetwork},
      {ClientError::keychain("locked"), Kind::kKeychainUnavailable},
  };
  for (const Case& c : cases) {
    const ServiceError error = ServiceError::from(c.error);
    EXPECT_EQ(error, ServiceError(c.kind)) << protocol::to_string(c.error);
    // Nothing but the kind may be written, so the explanation after the prefix is gone.
    EXPECT_EQ(error.to_compact_json(),
              "{\"kind\":\"" + std::string(base::json::enum_name(c.kind)) + "\"}");
  }
}

TEST(ServiceErrorTest, EveryKindIsWrittenByName) {
  // The loop index doubles as the enum value, so the names must stand in the order of the
  // enumerators. A name out of place fails at its index.
  const auto& names = base::json::EnumTraits<ServiceError::Kind>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto kind = static_cast<ServiceError::Kind>(i);
    const base::json::Value json = ServiceError(kind).to_json();
    // Fatal on purpose, because the next line dereferences the result.
    ASSERT_NE(json.find("kind"), nullptr);
    EXPECT_EQ(*json.find("kind"), base::json::Value(names[i]));
    const std::size_t keys = json.as_object()->size();
    // A server error built from its kind alone still writes kind, code and retry_after_s, and the
    // two kinds with a parameter write it even when empty. A new kind falls under the default and
    // must have one key until it gets a case here.
    switch (kind) {
      case ServiceError::Kind::kServer:
        EXPECT_EQ(keys, 3u);
        break;
      case ServiceError::Kind::kClientTooOld:
      case ServiceError::Kind::kArchiveMoved:
        EXPECT_EQ(keys, 2u);
        break;
      default:
        EXPECT_EQ(keys, 1u) << names[i];
    }
  }
  EXPECT_EQ(ServiceError(ServiceError::Kind::kKeychainUnavailable).to_compact_json(),
            R"({"kind":"keychain_unavailable"})");
}

// Texts of transport failures may hold addresses and tokens; none of it
// reaches the UI.
TEST(ServiceErrorTest, CarriesNoTextButTheServersOwn) {
  const std::string secret = "tok-SEGRETO-4711";
  // Each row hides the marker in a different place: a query, a header, a keychain entry, a server
  // message that is not shown, and the user part of a new address.
  const ClientError errors[] = {
      ClientError::network("timeout su https://a.example/?code=" + secret),
      ClientError::protocol("tls: Authorization: Bearer " + secret),
      ClientError::keychain("voce " + secret),
      ClientError::api({.code = ErrorCode::kRateLimited, .message = "Bearer " + secret}),
      ClientError::api({.code = ErrorCode::kArchiveMoved,
                        .message = secret,
                        .moved = protocol::ArchiveMoved{.new_base_url = "https://u:" + secret +
                                                                        "@nuovo.example"}}),
  };
  for (const ClientError& error : errors) {
    EXPECT_EQ(ServiceError::from(error).to_compact_json().find(secret), std::string::npos)
        << protocol::to_string(error);
  }
}

}  // namespace
}  // namespace corvessa::service
