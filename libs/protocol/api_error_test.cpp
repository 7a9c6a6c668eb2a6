/*
 * Pins down how a refusal is read from JSON and how its texts are cleaned for display. The reading
 * tests compare exact error messages for wrong types, missing fields, repeated keys and array
 * lengths, so a change of wording in the JSON layer shows up here. The remaining tests fill an
 * ApiError or ArchiveMoved directly and check the setters, server_message, legal_url, display_url
 * and to_string. Most are tables of input and expected result, with an absent optional standing
 * for text that must not be shown.
 */
#include "protocol/api_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::parse;
using base::json::read_text;

// A complete node that must read without error. The last read test replaces characters 6 to 8, the
// quoted id, so the text has to go on beginning with the id key and a one-character value.
constexpr const char* kEntry =
    R"({"id":"7","name":"a.txt","path":"/a.txt","kind":"file","size":3,"revision":"r1",)"
    R"("status":"available","downloadable":true,"modified_at":"2024-01-01T00:00:00Z"})";

// `extra` is pasted in after the message, so it must be empty or begin with a comma.
std::string body(const std::string& extra) {
  return R"({"code":"conflict","message":"m")" + extra + "}";
}

TEST(ApiErrorRead, FullBody) {
  auto error = read_text<ApiError>(
      R"({"code":"archive_moved","message":"moved","retry_after_s":30,"current":)" +
      std::string(kEntry) +
      R"(,"current_offset":1024,"min_version":"2.0.0","moved":{"new_base_url":"https://b.example",)"
      R"("scope":"all","kind":"host","reason":"migration"},"origin":{"url":"https://x"}})");
  // The streamed text is evaluated only when the check fails, so error() is not called on a result
  // that holds a value.
  ASSERT_TRUE(error) << error.error().message;
  EXPECT_EQ(error->code, ErrorCode::kArchiveMoved);
  EXPECT_EQ(error->message, "moved");
  EXPECT_EQ(error->retry_after_s, 30u);
  ASSERT_TRUE(error->current);
  EXPECT_EQ(error->current->id.text(), "7");
  EXPECT_EQ(error->current_offset, 1024u);
  EXPECT_EQ(error->min_version, "2.0.0");
  ASSERT_TRUE(error->moved);
  EXPECT_EQ(*error->moved, (ArchiveMoved{"https://b.example", "all", "host", "migration"}));
  // The body does carry an "origin" object, yet the field stays absent: a server cannot fill it
  // through JSON.
  EXPECT_FALSE(error->origin);
}

TEST(ApiErrorRead, Bodies) {
  struct Row {
    std::string text;
    // Empty when the body reads.
    std::string error;
  };
  // Null is accepted for the optional fields but not for code or message. An unknown code text
  // such as "teapot" still reads, while a missing or null code fails. Numbers are not converted:
  // -1, 1.5 and "30" are each refused for an unsigned field, with different messages.
  const Row rows[] = {
      {body(""), ""},
      {body(R"(,"retry_after_s":null,"current":null,"current_offset":null)"), ""},
      {body(R"(,"min_version":null,"moved":null,"unknown_key":[1,{"a":2}])"), ""},
      {R"({"code":"teapot","message":""})", ""},
      {R"({"code":"conflict"})", "missing field `message`"},
      {R"({"message":"m"})", "missing field `code`"},
      {R"({"code":"conflict","message":null})", "invalid type: null, expected a string"},
      {R"({"code":"conflict","message":5})", "invalid type: integer `5`, expected a string"},
      {R"({"code":null,"message":"m"})", "invalid type: null, expected string or map"},
      {body(R"(,"retry_after_s":-1)"), "invalid value: integer `-1`, expected u64"},
      {body(R"(,"retry_after_s":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {body(R"(,"retry_after_s":"30")"), R"(invalid type: string "30", expected u64)"},
      {body(R"(,"current_offset":-5)"), "invalid value: integer `-5`, expected u64"},
      {body(R"(,"min_version":2)"), "invalid type: integer `2`, expected a string"},
      {body(R"(,"current":{})"), "missing field `id`"},
      {body(R"(,"current":"7")"), R"(invalid type: string "7", expected struct Entry)"},
      {body(R"(,"moved":{})"), "missing field `new_base_url`"},
      {body(R"(,"moved":{"new_base_url":null})"), "invalid type: null, expected a string"},
      {body(R"(,"moved":{"new_base_url":"https://b","scope":1})"),
       "invalid type: integer `1`, expected a string"},
      {body(R"(,"code":"conflict")"), "duplicate field `code`"},
      {R"("conflict")", R"(invalid type: string "conflict", expected struct ApiError)"},
  };
  for (const Row& row : rows) {
    auto error = read_text<ApiError>(row.text);
    if (row.error.empty()) {
      EXPECT_TRUE(error) << row.text << ": " << error.error().message;
    } else {
      // Stops the test here if the body was read after all, because calling error() on a result
      // that holds a value is undefined.
      ASSERT_FALSE(error) << row.text;
      EXPECT_EQ(error.error().message, row.error) << row.text;
    }
  }
}

TEST(ApiErrorRead, OriginKeyIsIgnoredEvenWhenRepeated) {
  // The second "origin" is not even an object. Neither its type nor the repetition matters,
  // whereas a repeated known key such as "code" is an error.
  auto error = read_text<ApiError>(body(R"(,"origin":{"url":"https://x"},"origin":1)"));
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->origin);
}

TEST(ApiErrorRead, ArrayFormNeedsTheFirstFiveElements) {
  struct Row {
    const char* text;
    const char* error;
  };
  // Positions follow the order of kFields. The fields up to current_offset need a place even when
  // null; min_version and moved are declared with defaults and may be left off the end. So five,
  // six or seven elements read, while four are too few and eight too many.
  const Row rows[] = {
      {R"(["not_found","m",null,null,null])", ""},
      {R"(["not_found","m",5,null,7,"1.0"])", ""},
      {R"(["not_found","m",null,null,null,null,{"new_base_url":"https://b"}])", ""},
      {R"(["not_found","m",null,null])",
       "invalid length 4, expected struct ApiError with 7 elements"},
      {R"(["not_found","m"])", "invalid length 2, expected struct ApiError with 7 elements"},
      {R"(["not_found","m",null,null,null,null,null,null])",
       "invalid length 8, expected fewer elements in array"},
      {R"(["not_found","m",null,null,null,null,{}])", "missing field `new_base_url`"},
  };
  for (const Row& row : rows) {
    auto error = read_text<ApiError>(row.text);
    if (*row.error == '\0') {
      EXPECT_TRUE(error) << row.text << ": " << error.error().message;
    } else {
      ASSERT_FALSE(error) << row.text;
      EXPECT_EQ(error.error().message, row.error) << row.text;
    }
  }
  // By position, 5 is retry_after_s, null is current, 7 is current_offset and "1.0" is
  // min_version; moved has no element and stays absent.
  auto error = read_text<ApiError>(R"(["not_found","m",5,null,7,"1.0"])");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ErrorCode::kNotFound);
  EXPECT_EQ(error->retry_after_s, 5u);
  EXPECT_EQ(error->current_offset, 7u);
  EXPECT_EQ(error->min_version, "1.0");
  EXPECT_FALSE(error->moved);
}

// The other three fields have defaults, so one element is enough, but an empty array lacks the
// required address.
TEST(ArchiveMovedRead, ArrayFormNeedsOnlyTheAddress) {
  auto moved = read_text<ArchiveMoved>(R"(["https://b.example"])");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, ArchiveMoved{"https://b.example"});
  EXPECT_FALSE(read_text<ArchiveMoved>("[]"));
}

TEST(ApiErrorRead, DuplicateKeyFailsFromAParsedValueToo) {
  using base::json::Object;
  using base::json::Value;
  // Built without parsing any text, this object holds both "message" entries, so the repetition
  // has to be noticed when the record is read, not only by the text parser.
  const Value value(Object{{"code", "conflict"}, {"message", "a"}, {"message", "b"}});
  auto error = base::json::read<ApiError>(value);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message, "duplicate field `message`");
}

TEST(ApiErrorOrigin, SettersCreateTheOriginAndReplaceOneField) {
  ApiError error{.code = ErrorCode::kForbidden, .message = "no"};
  EXPECT_FALSE(error.origin);
  // Even an absent value creates the origin, which then equals a default one.
  error.set_reason(std::nullopt);
  ASSERT_TRUE(error.origin);
  EXPECT_EQ(*error.origin, ErrorOrigin{});

  // The setter keeps the blanks and does not check the address; that is left to legal_url.
  error.set_url(" not even a url ");
  error.set_http_status(403);
  error.set_raw_code("Forbidden!");
  error.set_reason("geo");
  error.set_family("Family");
  error.set_blocked_by("waf");
  // The values stand in declaration order: url, http_status, raw_code, reason, family, blocked_by.
  EXPECT_EQ(*error.origin,
            (ErrorOrigin{" not even a url ", 403, "Forbidden!", "geo", "Family", "waf"}));

  error.set_url(std::nullopt);
  error.set_raw_code(std::nullopt);
  error.set_family(std::nullopt);
  // Clearing three fields must leave the status, reason and blocked_by as they were.
  EXPECT_EQ(*error.origin,
            (ErrorOrigin{std::nullopt, 403, std::nullopt, "geo", std::nullopt, "waf"}));
}

TEST(ApiErrorOrigin, ReasonAndBlockedByKeepVisibleAsciiUpToTheirLimits) {
  struct Row {
    std::string input;
    std::optional<std::string> reason;      // limit 64
    std::optional<std::string> blocked_by;  // limit 100
  };
  const std::string a64(64, 'a');
  const std::string a100(100, 'a');
  // '!' and '~' are the two ends of the kept range, and the space and U+007F lie just outside it.
  // With 100 letters and a "b", reason stops after 64 and blocked_by after 100, so the two limits
  // cannot be swapped unnoticed.
  const Row rows[] = {
      {"two words", "twowords", "twowords"},
      {" \xC3\xA8 \xC3\xA0  ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"\t!~\x7F\x01 caf\xC3\xA9\xE2\x80\x8B", "!~caf", "!~caf"},
      {a64 + "b", a64, a64 + "b"},
      {a100 + "b", a64, a100},
      // Dropped characters do not count towards the limit.
      {std::string(200, ' ') + a64, a64, a64},
  };
  for (const Row& row : rows) {
    ApiError error;
    error.set_reason(row.input);
    error.set_blocked_by(row.input);
    EXPECT_EQ(error.origin->reason, row.reason) << row.input;
    EXPECT_EQ(error.origin->blocked_by, row.blocked_by) << row.input;
  }
}

TEST(ApiErrorOrigin, FamilyCutsAtFortyThenTrims) {
  // Two different letters make the place of the cut visible: the first 35 are thirty x and five y.
  const std::string visible60 = std::string(30, 'x') + std::string(30, 'y');
  struct Row {
    std::string input;
    std::optional<std::string> family;
  };
  // Control characters vanish without leaving a blank, so a tab between two words joins them,
  // while a no-break space is kept inside the text and trimmed at its ends. Accented letters and
  // dashes pass.
  const Row rows[] = {
      {"     " + visible60, visible60.substr(0, 35)},
      {"\xC2\xAB"
       "Acme Corp"
       "\xC2\xBB",
       "Acme Corp"},
      {"\"<Acme>\"", "Acme"},
      {"  Acme\tCorp\x7F\xC2\x9F ", "AcmeCorp"},
      {"Caff\xC3\xA8 \xE2\x80\x94 S.p.A.", "Caff\xC3\xA8 \xE2\x80\x94 S.p.A."},
      {"\xC2\xA0"
       "Acme\xC2\xA0",
       "Acme"},
      {std::string(40, 'z'), std::string(40, 'z')},
      {std::string(41, 'z'), std::string(40, 'z')},
      // Dropped characters do not count towards the 40.
      {std::string(50, '"') + std::string(40, 'z'), std::string(40, 'z')},
      // The cut comes first: 38 letters, then blanks that are trimmed away.
      {std::string(38, 'z') + "    tail", std::string(38, 'z')},
      {"   ", std::nullopt},
      {"\xC2\xAB\xC2\xBB", std::nullopt},
  };
  for (const Row& row : rows) {
    ApiError error;
    error.set_family(row.input);
    EXPECT_EQ(error.origin->family, row.family) << row.input;
  }
}

TEST(ApiErrorServerMessage, CleansAndShortens) {
  std::string chars300;
  // Each letter takes two bytes, so this is 600 bytes but 300 characters. A limit counted in bytes
  // would shorten it and fail the rows below.
  for (int i = 0; i < 300; ++i) chars300 += "\xC3\xA8";
  struct Row {
    std::string message;
    std::optional<std::string> shown;
  };
  // Only the exact form "HTTP " plus digits is hidden: lower case, a letter among the digits or
  // words after the number keep the message. Likewise '<' hides a message only at its start. In
  // the last row the 299 letters and one collapsed space make 300, so the "b" is cut and the space
  // stays before the ellipsis.
  const Row rows[] = {
      {"  due\tparole \n", "due parole"},
      {"a\x01\x02"
       "b\r\nc\xC2\x85"
       "d\xE2\x80\x83"
       "e",
       "a b c d e"},
      {"", std::nullopt},
      {" \t\r\n\x01", std::nullopt},
      {"HTTP 503", std::nullopt},
      {" HTTP\n503", std::nullopt},
      {"HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable"},
      {"HTTP 50x", "HTTP 50x"},
      {"HTTP ", "HTTP"},
      {"http 503", "http 503"},
      {"HTTP 1234567890123", std::nullopt},
      {"<html><body>502</body></html>", std::nullopt},
      {"  \n<p>x", std::nullopt},
      {"errore <b>", "errore <b>"},
      {chars300, chars300},
      {chars300 + "x", chars300 + "\xE2\x80\xA6"},
      // The limit applies to the collapsed text.
      {"   " + chars300 + "   ", chars300},
      {std::string(299, 'a') + "     b", std::string(299, 'a') + " \xE2\x80\xA6"},
  };
  for (const Row& row : rows) {
    const ApiError error{.code = ErrorCode::kConflict, .message = row.message};
    EXPECT_EQ(error.server_message(), row.shown) << row.message;
  }
}

TEST(ApiErrorServerMessage, StatusLineTestLooksAtTheWholeMessage) {
  // Digits up to the cut and a word after it: a real message, shortened.
  const std::string message = "HTTP " + std::string(400, '1') + " x";
  const ApiError error{.code = ErrorCode::kInternal, .message = message};
  // The part shown is "HTTP " and 295 digits, which would count as a status line if the test ran
  // after the cut.
  EXPECT_EQ(error.server_message(), message.substr(0, 300) + "\xE2\x80\xA6");
}

TEST(ApiErrorLegalUrl, PassesOnlySafeAddresses) {
  ApiError error{.code = ErrorCode::kLegalAcceptanceRequired, .message = "m"};
  // Three ways to have no address follow: no origin, an origin without a url, and a url that is
  // not https.
  EXPECT_EQ(error.legal_url(), std::nullopt);
  error.set_http_status(451);
  EXPECT_EQ(error.legal_url(), std::nullopt);
  error.set_url("http://example.com/terms");
  EXPECT_EQ(error.legal_url(), std::nullopt);
  error.set_url("  https://example.com/terms?v=2 ");
  EXPECT_EQ(error.legal_url(), "https://example.com/terms?v=2");
  // legal_url trims only its result; the stored url keeps its blanks.
  EXPECT_EQ(error.origin->url, "  https://example.com/terms?v=2 ");
}

// An address of exactly `bytes` bytes, ending with `tail`.
std::string url_of_length(std::size_t bytes, const std::string& tail = "") {
  std::string url = "https://example.com/";
  // The fixed part is 20 bytes, so `bytes` must be at least 20 plus the length of `tail`; below
  // that the unsigned subtraction would wrap to a huge count.
  url.append(bytes - url.size() - tail.size(), 'a');
  return url + tail;
}

TEST(ArchiveMovedDisplayUrl, AcceptsAndRefuses) {
  struct Row {
    std::string input;
    std::optional<std::string> shown;
  };
  // A query is accepted after a path but not directly after the host. An upper-case scheme, a user
  // name, an inner blank and a non-ASCII host are refused. The last rows probe the limit: 256
  // bytes fail, unless the extra byte is a trailing slash or the excess is outer blanks.
  const Row rows[] = {
      {"https://example.com/base///", "https://example.com/base"},
      {"  https://example.com/ \n", "https://example.com"},
      {"https://[::1]:8443/x/", "https://[::1]:8443/x"},
      {"https://example.com/p?q=1", "https://example.com/p?q=1"},
      {"https://example.com?q=1", std::nullopt},
      {"https://example.com#top", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"https://", std::nullopt},
      {"https:///base", std::nullopt},
      {"http://example.com", std::nullopt},
      {"HTTPS://example.com", std::nullopt},
      {"https://me@example.com", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://caff\xC3\xA8.it", std::nullopt},
      {url_of_length(255), url_of_length(255)},
      {url_of_length(256), std::nullopt},
      {url_of_length(256, "/"), url_of_length(255)},
      {" " + url_of_length(255) + " ", url_of_length(255)},
  };
  for (const Row& row : rows) {
    const ArchiveMoved moved{.new_base_url = row.input};
    EXPECT_EQ(moved.display_url(), row.shown) << row.input;
  }
}

TEST(ApiErrorDisplay, CodeNameColonMessage) {
  EXPECT_EQ(to_string(ApiError{.code = ErrorCode::kNotFound, .message = "manca"}),
            "NotFound: manca");
  // An empty message still leaves the colon and the space.
  EXPECT_EQ(to_string(ApiError{.code = ErrorCode::kTwoFactorReauthRequired, .message = ""}),
            "TwoFactorReauthRequired: ");
}

TEST(ApiErrorRead, FaultsInTheCurrentNodeSayWhereInTheText) {
  // The replacement turns the quoted id into the bare number 7. The line breaks put "current" on
  // the third line, where one blank, the key and the start of the object place that 7 in column
  // 18.
  auto error = read_text<ApiError>("{\"code\":\"conflict\",\n \"message\":\"m\",\n \"current\":" +
                                   std::string(kEntry).replace(6, 3, "7") + "}");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text(),
            "current.id: invalid type: integer `7`, expected a string at line 3 column 18");
}

}  // namespace
}  // namespace corvessa::protocol
