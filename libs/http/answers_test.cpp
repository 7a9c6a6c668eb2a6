/*
 * Checks how responses become errors or values, on `Response` objects built in memory, without a
 * network. The mapping table runs each `ErrorCase` through `api_error` and compares the whole
 * `ClientError` with one built by the `api` helper, so a stray field fails a case as much as a
 * wrong code does. The remaining tests cover `api_error_from`, `ok_json` and `header_u64`, mostly
 * at the points where one source of an answer gives way to the next.
 */
#include "http/answers.h"

#include <gtest/gtest.h>

#include "protocol/server_info.h"

namespace corvessa::http {
namespace {

using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;

struct ErrorCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  std::uint16_t status;
  Headers headers;
  std::string body;
  ClientError expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Builds the expected error. `more` sets the fields a case needs beyond code, message and status;
// being a plain function pointer, it takes lambdas without captures, so their values must be
// written out inside them.
ClientError api(ErrorCode code, std::string message, std::uint16_t status,
                void (*more)(ApiError&) = nullptr) {
  ApiError error{.code = code, .message = std::move(message)};
  if (more != nullptr) more(error);
  error.set_http_status(status);
  return ClientError::api(std::move(error));
}

class ApiErrorMapping : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ApiErrorMapping, Maps) {
  const ErrorCase& c = GetParam();
  const Response response{.status = c.status, .headers = c.headers, .body = c.body};
  const ClientError error = api_error(response);
  // The text is printed on a mismatch because the comparison by itself would not tell which field
  // differs.
  EXPECT_EQ(error, c.expected) << protocol::to_string(error);
}

// Longer than the 64 characters kept of a raw code, so the cut shows: 100 go in and 64 are
// expected back.
const std::string kLongCode(100, 'x');

// The expected message tells which source supplied the code: "HTTP 503" when the status did, the
// body's own message when the body did, and an empty one for the "X-Error-Code" header or for a
// body without a usable message. Header values fill gaps and lose to the body: "Retry-After: 30"
// yields 30 alone but 5 when the body says 5. A date in that header is not a number, so the 429
// carries no delay. Raw codes lose their spaces, "nuovo codice" becoming "nuovocodice".
INSTANTIATE_TEST_SUITE_P(
    Answers, ApiErrorMapping,
    ::testing::Values(
        ErrorCase{
            "MaintenanceWithoutBody", 503, {}, "", api(ErrorCode::kMaintenance, "HTTP 503", 503)},
        ErrorCase{"TeapotIsNonConforming",
                  418,
                  {},
                  "",
                  ClientError::protocol("risposta 418 non conforme")},
        ErrorCase{"RedirectIsNonConforming",
                  302,
                  {{"Location", "/x"}},
                  "",
                  ClientError::protocol("risposta 302 non conforme")},
        ErrorCase{
            "InternalForOther5xx", 599, {}, "<html>", api(ErrorCode::kInternal, "HTTP 599", 599)},
        ErrorCase{"InvalidName",
                  422,
                  {},
                  R"({"errors":{"new_name":["taken"]}})",
                  api(ErrorCode::kInvalidName, "HTTP 422", 422)},
        ErrorCase{"InvalidRequestWhenErrorsIsAList",
                  422,
                  {},
                  R"({"errors":["name"]})",
                  api(ErrorCode::kInvalidRequest, "HTTP 422", 422)},
        ErrorCase{"RetryAfterHeaderFillsIn",
                  507,
                  {{"Retry-After", " 30 "}},
                  R"({"error":{"code":"quota_exceeded","message":"pieno"}})",
                  api(ErrorCode::kQuotaExceeded, "pieno", 507,
                      [](ApiError& e) { e.retry_after_s = 30; })},
        ErrorCase{
            "RetryAfterOfTheBodyWins",
            507,
            {{"Retry-After", "30"}},
            R"({"error":{"code":"quota_exceeded","message":"pieno","retry_after_s":5}})",
            api(ErrorCode::kQuotaExceeded, "pieno", 507, [](ApiError& e) { e.retry_after_s = 5; })},
        ErrorCase{"RetryAfterAsDateIsAbsent",
                  429,
                  {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
                  "",
                  api(ErrorCode::kRateLimited, "HTTP 429", 429)},
        ErrorCase{"RetryAfterWithPlus",
                  429,
                  {{"Retry-After", "+7"}},
                  "",
                  api(ErrorCode::kRateLimited, "HTTP 429", 429,
                      [](ApiError& e) { e.retry_after_s = 7; })},
        ErrorCase{
            "UnknownCodeKeepsTheRawText",
            400,
            {},
            R"({"code":"nuovo codice","message":"m"})",
            api(ErrorCode::kUnknown, "m", 400, [](ApiError& e) { e.set_raw_code("nuovocodice"); })},
        ErrorCase{"RawCodeIsCutAt64",
                  400,
                  {},
                  R"({"code":")" + kLongCode + R"(","message":"m"})",
                  api(ErrorCode::kUnknown, "m", 400,
                      [](ApiError& e) { e.set_raw_code(std::string(64, 'x')); })},
        ErrorCase{
            "ExpectedOffsetIsTheCurrentOne",
            409,
            {},
            R"({"error":{"code":"offset_mismatch","expected_offset":1024}})",
            api(ErrorCode::kOffsetMismatch, "", 409, [](ApiError& e) { e.current_offset = 1024; })},
        ErrorCase{"NonObjectCurrentIsDropped",
                  409,
                  {},
                  R"({"error":{"code":"conflict","message":"m","current":"x"}})",
                  api(ErrorCode::kConflict, "m", 409)},
        ErrorCase{"ReducedReadingOfAnOddBody",
                  404,
                  {},
                  R"({"error":{"code":{"not_found":{"x":1}},"message":7,"current_offset":9}})",
                  api(ErrorCode::kNotFound, "", 404, [](ApiError& e) { e.current_offset = 9; })},
        ErrorCase{"OriginTexts",
                  403,
                  {},
                  R"({"code":"ip_not_allowed","message":"m","url":"https://x","reason":"a b",)"
                  R"("family":" F\"am ","blocked_by":"fw"})",
                  api(ErrorCode::kIpNotAllowed, "m", 403,
                      [](ApiError& e) {
                        e.set_url("https://x");
                        // The body sends "a b"; the inner space is expected to go.
                        e.set_reason("ab");
                        // The body sends a space, F, a quote, "am" and a space; the letters alone
                        // are expected to remain.
                        e.set_family("Fam");
                        e.set_blocked_by("fw");
                      })},
        ErrorCase{"MinimumVersionFromTheHeader",
                  426,
                  {{"X-Min-Client-Version", " 2.1.0 "}},
                  "",
                  api(ErrorCode::kClientTooOld, "HTTP 426", 426,
                      [](ApiError& e) { e.min_version = "2.1.0"; })},
        ErrorCase{
            "MinimumVersionOfTheBodyWins",
            426,
            {{"X-Min-Client-Version", "2.1.0"}},
            R"({"code":"client_too_old","message":"m","min_version":"3.0.0"})",
            api(ErrorCode::kClientTooOld, "m", 426, [](ApiError& e) { e.min_version = "3.0.0"; })},
        ErrorCase{"ErrorCodeHeaderWithoutBody",
                  500,
                  {{"X-Error-Code", "rate_limited"}},
                  "oops",
                  api(ErrorCode::kRateLimited, "", 500)},
        ErrorCase{
            "UnknownErrorCodeHeader",
            500,
            {{"X-Error-Code", "strano !"}},
            "",
            api(ErrorCode::kUnknown, "", 500, [](ApiError& e) { e.set_raw_code("strano!"); })},
        ErrorCase{"BodyBeatsTheHeader",
                  500,
                  {{"X-Error-Code", "rate_limited"}},
                  R"({"code":"internal","message":"m"})",
                  api(ErrorCode::kInternal, "m", 500)}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The body text would parse and name `kConflict`, but with `body_error` set it must not be looked
// at, so the 404 decides. Reading it anyway would trust a body that did not arrive whole.
TEST(ApiError, UnreadBodyCountsAsNone) {
  Response response{.status = 404,
                    .body = R"({"code":"conflict","message":"m"})",
                    .body_error = "corpo della risposta oltre 67108864 byte"};
  EXPECT_EQ(api_error(response), api(ErrorCode::kNotFound, "HTTP 404", 404));
}

TEST(ApiErrorFrom, ReadsStatusAndBytes) {
  EXPECT_EQ(api_error_from(403, ""), api(ErrorCode::kForbidden, "HTTP 403", 403));
  // The same status as above, yet the code in the body is more exact than the one derived from 403
  // and replaces it.
  EXPECT_EQ(api_error_from(403, R"({"code":"ip_not_allowed","message":"no"})"),
            api(ErrorCode::kIpNotAllowed, "no", 403));
  EXPECT_EQ(api_error_from(500, "not json"), api(ErrorCode::kInternal, "HTTP 500", 500));
  // "{}" is valid JSON but names no code, and 418 maps to none either, so the protocol error is
  // what remains.
  EXPECT_EQ(api_error_from(418, "{}"), ClientError::protocol("risposta 418 non conforme"));
}

TEST(OkJson, ReadsSuccessfulAnswersOnly) {
  const Response good{.status = 200, .body = R"({"cursor":"c1"})"};
  auto value = ok_json<base::json::Value>(good);
  // An assertion rather than an expectation, because the next line dereferences the value.
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->find("cursor"), base::json::Value("c1"));

  // A success status does not make the body JSON: a web page sent with 200 must end as a "json: "
  // error.
  const auto not_json = ok_json<base::json::Value>(Response{.status = 200, .body = "<html>"});
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().text()->starts_with("json: "));

  // Here the text parses and the shape is at fault, which exercises the `read_text` branch of
  // `ok_json` instead of the plain `Value` one.
  const auto wrong_shape = ok_json<protocol::ServerInfo>(Response{.status = 200, .body = "{}"});
  ASSERT_FALSE(wrong_shape);
  EXPECT_TRUE(wrong_shape.error().text()->starts_with("json: "));

  // The body "{" would fail to parse too, so the exact text compared below proves that
  // `body_error` is reported before any parsing is tried.
  const auto too_long = ok_json<base::json::Value>(Response{
      .status = 200, .body = "{", .body_error = "corpo della risposta oltre 67108864 byte"});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(*too_long.error().text(), "json: corpo della risposta oltre 67108864 byte");

  // An unsuccessful status goes to `api_error` before the body is considered, so the empty body
  // causes no "json: " error.
  EXPECT_EQ(ok_json<base::json::Value>(Response{.status = 404}).error(),
            api(ErrorCode::kNotFound, "HTTP 404", 404));
}

TEST(HeaderU64, ReadsPlainDecimals) {
  const auto read = [](std::string value) {
    // Stored as "X-N" and asked for as "x-n", so each reading also checks that header names match
    // regardless of case. Returning a number, not a view, lets the temporary response end here.
    return header_u64(Response{.headers = {{"X-N", std::move(value)}}}, "x-n");
  };
  EXPECT_EQ(read("42"), 42u);
  // The tab passes `visible_header` and is then trimmed along with the space, before the plus is
  // dropped.
  EXPECT_EQ(read(" +42\t"), 42u);
  // The largest value that fits, followed by the first that does not: the overflow check must
  // refuse the second without losing the first.
  EXPECT_EQ(read("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(read("18446744073709551616"), std::nullopt);
  EXPECT_EQ(read(""), std::nullopt);
  EXPECT_EQ(read("+"), std::nullopt);
  // Just a plus is accepted as a sign, so the minus reaches the digit check and is refused.
  EXPECT_EQ(read("-1"), std::nullopt);
  // Trimming works on the ends; a space between digits makes the whole value absent rather than
  // reading as 4.
  EXPECT_EQ(read("4 2"), std::nullopt);
  // The two bytes after the 4 are UTF-8 for one accented letter, refused by `visible_header`
  // before any digit is read.
  EXPECT_EQ(read("4\xC3\xA8"), std::nullopt);
  EXPECT_EQ(header_u64(Response{}, "x-n"), std::nullopt);
}

}  // namespace
}  // namespace corvessa::http
