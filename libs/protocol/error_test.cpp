/*
 * Checks that each kind of client error carries the right detail and display text, and that a copy
 * shares nothing with its source.
 */
#include "protocol/error.h"

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

TEST(ClientError, KindsAndDisplayForms) {
  struct Row {
    ClientError error;
    ClientError::Kind kind;
    const char* shown;
  };
  // The api row also shows that a refusal's text contains the code's display name, Forbidden,
  // before the server's message.
  const Row rows[] = {
      {ClientError::api({.code = ErrorCode::kForbidden, .message = "vietato"}),
       ClientError::Kind::kApi, "errore del server: Forbidden: vietato"},
      {ClientError::network("timeout"), ClientError::Kind::kNetwork, "errore di rete: timeout"},
      {ClientError::protocol("manca Location"), ClientError::Kind::kProtocol,
       "protocollo: manca Location"},
      {ClientError::keychain("bus chiuso"), ClientError::Kind::kKeychain,
       "portachiavi non disponibile: bus chiuso"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.error.kind(), row.kind) << row.shown;
    EXPECT_EQ(to_string(row.error), row.shown);
    // Together with the next check, this proves that exactly one of the two accessors is non-null
    // for each kind.
    EXPECT_EQ(row.error.api_error() != nullptr, row.kind == ClientError::Kind::kApi);
    EXPECT_EQ(row.error.text() == nullptr, row.kind == ClientError::Kind::kApi);
  }
}

TEST(ClientError, CopiesAreDeep) {
  auto api = base::json::read_text<ApiError>(
      R"({"code":"conflict","message":"m","moved":{"new_base_url":"https://b"},)"
      R"("current":{"id":"7","name":"a","path":"/a","kind":"file","size":1,"revision":"r",)"
      R"("status":"available","downloadable":false,"modified_at":"t"}})");
  ASSERT_TRUE(api);
  // Set before the copy is made, so that the origin too has a value to compare.
  api->set_url("https://legal");
  ClientError original = ClientError::api(*api);
  const ClientError copy = original;

  // The changes go through the mutable accessor into nested parts; if the copy shared any of them,
  // the old values expected below would be gone.
  ApiError& changed = *original.api_error();
  changed.current->name = "b";
  changed.moved->new_base_url = "https://c";
  changed.set_url("https://other");

  EXPECT_EQ(copy.api_error()->current->name, "a");
  EXPECT_EQ(copy.api_error()->moved->new_base_url, "https://b");
  EXPECT_EQ(copy.api_error()->origin->url, "https://legal");
  EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace corvessa::protocol
