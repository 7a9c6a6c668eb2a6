/*
 * Pins the sign-in messages in both directions. Requests are built as structs and turned into text
 * by request_body, and the text is compared whole or in part, so member order, indentation and
 * escaping all count. Answers go the other way: JSON is read into LoginResponse, TokenPair or
 * TwoFactorMethod, and the tests check the value or the error. The shared samples come in pairs,
 * device() with kDeviceBody and kPair with kPairMembers, and both halves of a pair must change
 * together.
 */
#include "protocol/session.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;

DeviceInfo device() {
  return {.device_id = "0b8f3c1e-6f2a-4c5d-9e7b-1a2b3c4d5e6f",
          .name = "pc-anna",
          .os = OsKind::kLinux,
          .os_version = "Debian 12",
          .client_version = "1.7.3"};
}

// The device as it looks one level inside a request: members are indented by four spaces and the
// closing brace by two. The opening brace has no indent because it follows the key on the same
// line.
constexpr const char* kDeviceBody =
    "{\n"
    "    \"device_id\": \"0b8f3c1e-6f2a-4c5d-9e7b-1a2b3c4d5e6f\",\n"
    "    \"name\": \"pc-anna\",\n"
    "    \"os\": \"linux\",\n"
    "    \"os_version\": \"Debian 12\",\n"
    "    \"client_version\": \"1.7.3\"\n"
    "  }";

// The eleven lines are the two outer braces, email, password, the line that opens device, its five
// members and its closing brace. No newline follows the last brace.
TEST(RequestBody, LoginRequestIsElevenLines) {
  const LoginRequest request{
      .email = "anna@example.it", .password = Secret("segreto"), .device = device()};
  EXPECT_EQ(request_body(request), std::string("{\n"
                                               "  \"email\": \"anna@example.it\",\n"
                                               "  \"password\": \"segreto\",\n"
                                               "  \"device\": ") +
                                       kDeviceBody + "\n}");
}

TEST(RequestBody, EscapesOnlyWhatJsonRequires) {
  // The quote, the backslash and the control characters below 0x20 must be escaped. Five of those
  // have a short form and use it; 0x01 and 0x1f get the four-digit form. The slash, 0x7f and the
  // two UTF-8 bytes 0xC3 0xA8 go out unchanged.
  const LoginRequest request{.email = "a/\xC3\xA8@example.it",
                             .password = Secret("q\"b\\s\b\f\n\r\t\x01\x1f\x7f/\xC3\xA8"),
                             .device = device()};
  const std::string body = request_body(request);
  EXPECT_NE(body.find("  \"email\": \"a/\xC3\xA8@example.it\",\n"), std::string::npos) << body;
  EXPECT_NE(
      body.find("  \"password\": \"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA8\",\n"),
      std::string::npos)
      << body;
}

TEST(RequestBody, TwoFactorRequest) {
  // The method is written by its name in EnumTraits, not by its number.
  const TwoFactorRequest request{
      .challenge_id = "ch-1", .method = TwoFactorMethod::kRecoveryCode, .code = Secret("12345678")};
  EXPECT_EQ(request_body(request),
            "{\n"
            "  \"challenge_id\": \"ch-1\",\n"
            "  \"method\": \"recovery_code\",\n"
            "  \"code\": \"12345678\"\n"
            "}");
}

TEST(RequestBody, BrowserLoginExchangeWithAndWithoutDevice) {
  BrowserLoginExchange exchange{.code = Secret("c0de"),
                                .code_verifier = Secret(std::string(43, 'v')),
                                .device_name = "pc-anna",
                                .device = std::nullopt};
  // Stops right after the device_name value, before any comma or newline, so that it fits both
  // cases: the object either closes there or goes on with device.
  const std::string head =
      "{\n"
      "  \"code\": \"c0de\",\n"
      "  \"code_verifier\": \"" +
      std::string(43, 'v') +
      "\",\n"
      "  \"device_name\": \"pc-anna\"";
  // omit_when drops the key itself, so no null is written for device.
  EXPECT_EQ(request_body(exchange), head + "\n}");
  exchange.device = device();
  EXPECT_EQ(request_body(exchange), head + ",\n  \"device\": " + kDeviceBody + "\n}");
}

TEST(RequestBody, RefreshRequest) {
  EXPECT_EQ(request_body(RefreshRequest{.refresh_token = Secret("rt")}),
            "{\n  \"refresh_token\": \"rt\"\n}");
}

TEST(RequestBody, DeviceInfoOsStrings) {
  struct Row {
    OsKind os;
    const char* text;
  };
  for (const Row& row : {Row{OsKind::kWindows, "windows"}, Row{OsKind::kMacos, "macos"},
                         Row{OsKind::kLinux, "linux"}}) {
    DeviceInfo info = device();
    info.os = row.os;
    // Here the device is the outermost object, so "os" is indented by two spaces and not by four
    // as in kDeviceBody.
    EXPECT_NE(request_body(info).find(std::string("\n  \"os\": \"") + row.text + "\",\n"),
              std::string::npos);
  }
}

// Has no braces, so that a test can put the tag or another key on either side.
// refresh_expires_in_s is left out, which matches the nullopt in kPair.
constexpr const char* kPairMembers =
    R"("access_token":"acc","access_expires_in_s":3600,"refresh_token":"ref","device_id":"d1")";

const TokenPair kPair{.access_token = Secret("acc"),
                      .access_expires_in_s = 3600,
                      .refresh_token = Secret("ref"),
                      .device_id = "d1",
                      .refresh_expires_in_s = std::nullopt};

TEST(LoginResponseRead, TagAnywhere) {
  struct Row {
    std::string text;
    LoginResponse expected;
  };
  const TwoFactorChallenge challenge{
      .challenge_id = "c",
      .methods = {TwoFactorMethod::kRecoveryCode, TwoFactorMethod::kTotp,
                  TwoFactorMethod::kRecoveryCode},
      .expires_in_s = 300};
  // The tag stands first, last and in the middle. The third row also carries token_type and
  // Device_Id: unknown keys are ignored, and names match by exact case, so Device_Id is no
  // duplicate of device_id. In the array rows the first element is the tag and the rest are the
  // fields in declaration order.
  const Row rows[] = {
      {std::string(R"({"result":"tokens",)") + kPairMembers + "}", {kPair}},
      {std::string("{") + kPairMembers + R"(,"result":"tokens"})", {kPair}},
      {R"({"access_token":"acc","result":"tokens","access_expires_in_s":3600,)"
       R"("refresh_token":"ref","device_id":"d1","token_type":"Bearer","Device_Id":"x"})",
       {kPair}},
      {R"({"methods":["recovery_code","totp","recovery_code"],"expires_in_s":300,)"
       R"("challenge_id":"c","result":"two_factor_required"})",
       {challenge}},
      {R"({"result":"two_factor_required","challenge_id":"c","methods":[],"expires_in_s":0})",
       {TwoFactorChallenge{.challenge_id = "c", .methods = {}, .expires_in_s = 0}}},
      {R"(["tokens","acc",3600,"ref","d1"])", {kPair}},
      {R"(["two_factor_required","c",["recovery_code","totp","recovery_code"],300])", {challenge}},
  };
  for (const Row& row : rows) {
    auto response = read_text<LoginResponse>(row.text);
    ASSERT_TRUE(response) << row.text << ": " << response.error().message;
    EXPECT_TRUE(*response == row.expected) << row.text;
  }
}

TEST(LoginResponseRead, Failures) {
  struct Row {
    std::string text;
    std::string error;
  };
  const std::string pair = kPairMembers;
  // The tag is matched by exact case, key and value alike: "Result" counts as missing and "Tokens"
  // as unknown. It alone picks the struct, so two_factor_required with token members reports
  // challenge_id as missing. Lengths in the array rows leave out the tag: ["tokens"] has 0
  // elements for TokenPair, and the row with seven elements has 6, one more than its five fields.
  const Row rows[] = {
      {"{" + pair + "}", "missing field `result`"},
      {R"({"Result":"tokens",)" + pair + "}", "missing field `result`"},
      {R"({"result":"tokens",)" + pair + R"(,"result":"tokens"})", "duplicate field `result`"},
      {R"({"result":"Tokens",)" + pair + "}",
       "unknown variant `Tokens`, expected `tokens` or `two_factor_required`"},
      {R"({"result":"TOKENS",)" + pair + "}",
       "unknown variant `TOKENS`, expected `tokens` or `two_factor_required`"},
      {R"({"result":1,)" + pair + "}", "invalid type: integer `1`, expected variant identifier"},
      {R"({"result":null,)" + pair + "}", "invalid type: null, expected variant identifier"},
      {R"({"result":{"tokens":null},)" + pair + "}",
       "invalid type: map, expected variant identifier"},
      {R"({"result":"tokens","access_token":"a","access_expires_in_s":1,"refresh_token":"r"})",
       "missing field `device_id`"},
      {R"({"result":"tokens",)" + pair + R"(,"device_id":"d2"})", "duplicate field `device_id`"},
      {R"({"result":"two_factor_required","challenge_id":"c","methods":["totp","sms"],)"
       R"("expires_in_s":60})",
       "unknown variant `sms`, expected `totp` or `recovery_code`"},
      {R"({"result":"two_factor_required","challenge_id":"c","expires_in_s":60})",
       "missing field `methods`"},
      {R"({"result":"two_factor_required","challenge_id":"c","methods":"totp","expires_in_s":1})",
       R"(invalid type: string "totp", expected a sequence)"},
      {R"({"result":"two_factor_required",)" + pair + "}", "missing field `challenge_id`"},
      {"[]", "missing field `result`"},
      {R"(["tokens"])", "invalid length 0, expected struct TokenPair with 5 elements"},
      {R"(["tokens","acc",3600,"ref","d1",null,1])",
       "invalid length 6, expected fewer elements in array"},
      {R"("tokens")", R"(invalid type: string "tokens", expected enum LoginResponse)"},
  };
  for (const Row& row : rows) {
    auto response = read_text<LoginResponse>(row.text);
    ASSERT_FALSE(response) << row.text;
    EXPECT_EQ(response.error().message, row.error) << row.text;
  }
}

TEST(LoginResponseRead, DuplicateKeyFailsFromAParsedValueToo) {
  using base::json::Object;
  using base::json::Value;
  // Object keeps both refresh_token entries, so the repeat reaches the struct reader without any
  // text being parsed. It fails even though the two values are equal.
  const Value value(Object{{"result", "tokens"},
                           {"access_token", "a"},
                           {"access_expires_in_s", 1},
                           {"refresh_token", "r"},
                           {"refresh_token", "r"},
                           {"device_id", "d"}});
  auto response = base::json::read<LoginResponse>(value);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "duplicate field `refresh_token`");
}

TEST(TokenPairRead, LifetimesAreStrictUnsignedIntegers) {
  struct Row {
    const char* value;
    bool reads;
  };
  // 18446744073709551615 is the largest uint64_t, and one more fails instead of wrapping to 0. A
  // fraction or an exponent rules a number out even when its value is whole, as in 3600.0 and 1e3.
  const Row rows[] = {
      {"0", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"-1", false},
      {"3600.5", false},
      {"3600.0", false},
      {"1e3", false},
      {"\"3600\"", false},
      {"null", false},
      {"true", false},
  };
  for (const Row& row : rows) {
    const std::string access =
        std::string(R"({"access_token":"a","refresh_token":"r","device_id":"d",)") +
        R"("access_expires_in_s":)" + row.value + "}";
    EXPECT_EQ(read_text<TokenPair>(access).has_value(), row.reads) << access;
    const std::string refresh =
        std::string(R"({"access_token":"a","access_expires_in_s":1,"refresh_token":"r",)") +
        R"("device_id":"d","refresh_expires_in_s":)" + row.value + "}";
    // null is the one value on which the two lifetimes differ. refresh_expires_in_s is a
    // std::optional, so null reads as nullopt although the field is declared with with_default;
    // access_expires_in_s rejects it.
    const bool null = std::string_view(row.value) == "null";
    EXPECT_EQ(read_text<TokenPair>(refresh).has_value(), row.reads || null) << refresh;
  }
  auto max = read_text<TokenPair>(
      R"({"access_token":"a","access_expires_in_s":18446744073709551615,"refresh_token":"r",)"
      R"("device_id":"d","refresh_expires_in_s":7})");
  ASSERT_TRUE(max);
  // The loop above looks only at success. This checks that the maximum arrives exactly; a detour
  // through double would round it up to 2^64.
  EXPECT_EQ(max->access_expires_in_s, 18446744073709551615u);
  EXPECT_EQ(max->refresh_expires_in_s, 7u);
}

TEST(TokenPairRead, RefreshLifetimeAbsentOrNull) {
  // The array may stop after four elements because the last field is declared with with_default.
  // With json::optional it would need an explicit null there.
  for (const std::string& text :
       {std::string("{") + kPairMembers + "}",
        std::string("{") + kPairMembers + R"(,"refresh_expires_in_s":null})",
        std::string(R"(["acc",3600,"ref","d1"])"),
        std::string(R"(["acc",3600,"ref","d1",null])")}) {
    auto pair = read_text<TokenPair>(text);
    ASSERT_TRUE(pair) << text;
    EXPECT_EQ(*pair, kPair) << text;
  }
}

TEST(TokenPairRead, SecretsAndTextsTakeOnlyStrings) {
  // Each row has one wrong type: a number for access_token, null for refresh_token, an array for
  // device_id. Secret members are as strict as plain strings.
  for (const char* text :
       {R"({"access_token":1,"access_expires_in_s":1,"refresh_token":"r","device_id":"d"})",
        R"({"access_token":"a","access_expires_in_s":1,"refresh_token":null,"device_id":"d"})",
        R"({"access_token":"a","access_expires_in_s":1,"refresh_token":"r","device_id":["d"]})"}) {
    EXPECT_FALSE(read_text<TokenPair>(text)) << text;
  }
}

TEST(TwoFactorMethodRead, OnlyTheTwoStrings) {
  EXPECT_EQ(read_text<TwoFactorMethod>(R"("totp")").value(), TwoFactorMethod::kTotp);
  // An enum value may also be read from an object whose one key is its name and whose value is
  // null. The "result" tag of LoginResponse does not accept that form.
  EXPECT_EQ(read_text<TwoFactorMethod>(R"({"recovery_code":null})").value(),
            TwoFactorMethod::kRecoveryCode);
  // Names match by exact case, and 0 is not taken as the first enumerator.
  for (const char* text : {R"("TOTP")", R"("sms")", R"("")", "0", "null"}) {
    EXPECT_FALSE(read_text<TwoFactorMethod>(text)) << text;
  }
  const std::vector<TwoFactorMethod> methods{TwoFactorMethod::kTotp,
                                             TwoFactorMethod::kRecoveryCode};
  // Writing uses the plain name, not the one-key object that reading also accepts.
  EXPECT_EQ(base::json::write_compact(base::json::to_value(methods)),
            R"(["totp","recovery_code"])");
}

// A token sent in the wrong field must not reach error texts and logs whole.
TEST(TokenPairRead, ATokenInTheWrongFieldIsNotEchoedWhole) {
  // Must be longer than kExcerptLength, or the text would not be cut and the ellipsis expected
  // below would be absent.
  const std::string token(4096, 'T');
  auto pair = read_text<TokenPair>(R"({"access_token":"a","access_expires_in_s":")" + token +
                                   R"(","refresh_token":"r","device_id":"d"})");
  ASSERT_FALSE(pair);
  // text() puts the field name before the message and the position after it. The ellipsis stands
  // outside the closing quote, which marks the excerpt as cut. Column 43 is the opening quote of
  // the token, counted from 1: 20 characters up to and including the first comma, 21 for the
  // quoted key, 1 for the colon, then the quote.
  EXPECT_EQ(pair.error().text(), "access_expires_in_s: invalid type: string \"" +
                                     std::string(base::json::kExcerptLength, 'T') +
                                     "\"\u2026, expected u64 at line 1 column 43");
}

}  // namespace
}  // namespace corvessa::protocol
