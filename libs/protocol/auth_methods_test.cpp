/*
 * Checks how sign-in methods, upload limits and sharing data are read from JSON, and how methods
 * are written back. Tables of accepted texts are compared with whole records, and lists of faulty
 * texts need only fail, whatever the message. Together they fix which fields may be missing, which
 * may be null and how short an array may be.
 */
#include "protocol/auth_methods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using base::json::to_value;
using base::json::write_compact;

TEST(AuthMethodInfoRead, DefaultsAndKinds) {
  struct Row {
    const char* text;
    AuthMethodInfo want;
  };
  // The start_url in the second row is no address at all and is kept as it is, since reading does
  // not check it. The third row gives the kind as an object with a single key and a null value,
  // which reads like the plain name. The array in the last row omits only the final field, which
  // has a default.
  const Row rows[] = {
      {R"({"id":"pw","kind":"password","label":"Password"})",
       {"pw", AuthMethodKind::kPassword, "Password", std::nullopt, true}},
      {R"({"id":"sso","kind":"web_flow","label":"SSO","start_url":"non un indirizzo",
           "requires_external_browser":false})",
       {"sso", AuthMethodKind::kWebFlow, "SSO", "non un indirizzo", false}},
      {R"({"id":"x","kind":{"web_flow":null},"label":"","start_url":null})",
       {"x", AuthMethodKind::kWebFlow, "", std::nullopt, true}},
      {R"(["pw","password","Password",null])",
       {"pw", AuthMethodKind::kPassword, "Password", std::nullopt, true}},
  };
  for (const Row& row : rows) {
    auto m = read_text<AuthMethodInfo>(row.text);
    ASSERT_TRUE(m) << row.text << ": " << m.error().message;
    EXPECT_EQ(*m, row.want) << row.text;
  }
}

TEST(AuthMethodInfoRead, Failures) {
  // Kind names are case-sensitive, and null does not stand in for the default of
  // requires_external_browser. The array of three lacks the place for start_url, which is needed
  // even when null; the array of six has one element too many.
  for (const char* text : {
           R"({"id":"a","kind":"sso","label":"l"})",
           R"({"id":"a","kind":"Password","label":"l"})",
           R"({"id":"a","kind":1,"label":"l"})",
           R"({"id":"a","kind":null,"label":"l"})",
           R"({"id":"a","label":"l"})",
           R"({"kind":"password","label":"l"})",
           R"({"id":"a","kind":"password"})",
           R"({"id":null,"kind":"password","label":"l"})",
           R"({"id":"a","kind":"password","label":"l","requires_external_browser":null})",
           R"({"id":"a","kind":"password","label":"l","start_url":5})",
           R"(["a","password","l"])",
           R"(["a","password","l",null,true,null])",
       }) {
    EXPECT_FALSE(read_text<AuthMethodInfo>(text)) << text;
  }
}

TEST(AuthMethodInfoRead, OneBadMethodFailsTheList) {
  EXPECT_FALSE(read_text<std::vector<AuthMethodInfo>>(
      R"([{"id":"a","kind":"password","label":"l"},{"id":"b","kind":"sso","label":"l"}])"));
  // Null is not taken for an empty list, whereas "[]" is a valid one.
  EXPECT_FALSE(read_text<std::vector<AuthMethodInfo>>("null"));
  EXPECT_TRUE(read_text<std::vector<AuthMethodInfo>>("[]").value().empty());
}

TEST(AuthMethodInfoWrite, ExactlyTheFiveKeysInOrder) {
  // The keys come shuffled and with an unknown one, so the output shows that the order is fixed
  // and that "extra" is dropped.
  auto m = read_text<AuthMethodInfo>(
      R"({"requires_external_browser":false,"extra":{"a":1},"label":"Accesso",
          "kind":"web_flow","start_url":"https://a.example/s","id":"w"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(write_compact(to_value(*m)),
            R"({"id":"w","kind":"web_flow","label":"Accesso","start_url":"https://a.example/s",)"
            R"("requires_external_browser":false})");
  const std::vector<AuthMethodInfo> list{
      {"pw", AuthMethodKind::kPassword, "Password", std::nullopt, true}};
  EXPECT_EQ(write_compact(to_value(list)),
            R"([{"id":"pw","kind":"password","label":"Password","start_url":null,)"
            R"("requires_external_browser":true}])");
  EXPECT_EQ(write_compact(to_value(std::vector<AuthMethodInfo>{})), "[]");
}

TEST(UploadLimitsRead, RequiredOptionalAndRanges) {
  // 18446744073709551615 is the largest unsigned 64-bit value and must read exactly; one more, in
  // the list below, must fail and not wrap to 0.
  auto u = read_text<UploadLimits>(
      R"({"tus_endpoint":"/tus","max_chunk_size":18446744073709551615,"max_file_size":null,
          "direct_max_size":null,"direct_endpoint":null})");
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(*u, (UploadLimits{"/tus", UINT64_MAX, std::nullopt, std::nullopt, std::nullopt}));
  auto full = read_text<UploadLimits>(R"(["/tus",5,6,7,"/uploads/direct/"])");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (UploadLimits{"/tus", 5, 6, 7, "/uploads/direct/"}));
  // The array of four fails because direct_endpoint is optional but has no default, so its place
  // must be filled, if only with null.
  for (const char* text : {
           R"({"max_chunk_size":5})",
           R"({"tus_endpoint":"/tus"})",
           R"({"tus_endpoint":null,"max_chunk_size":5})",
           R"({"tus_endpoint":"/tus","max_chunk_size":-5})",
           R"({"tus_endpoint":"/tus","max_chunk_size":5.5})",
           R"({"tus_endpoint":"/tus","max_chunk_size":"5"})",
           R"({"tus_endpoint":"/tus","max_chunk_size":18446744073709551616})",
           R"({"tus_endpoint":"/tus","max_chunk_size":5,"direct_max_size":-1})",
           R"(["/tus",5,6,7])",
       }) {
    EXPECT_FALSE(read_text<UploadLimits>(text)) << text;
  }
}

TEST(SharedInfoRead, DefaultsAndNulls) {
  // With every field defaulted, an empty object and an empty array give the same record.
  EXPECT_EQ(read_text<SharedInfo>("{}").value(), (SharedInfo{"", false}));
  EXPECT_EQ(read_text<SharedInfo>("[]").value(), (SharedInfo{"", false}));
  EXPECT_EQ(read_text<SharedInfo>(R"({"read_only":true,"list_endpoint":"/shared"})").value(),
            (SharedInfo{"/shared", true}));
  // A default covers a missing key, not a null or a value of the wrong type: the text "true" is
  // not turned into a flag. The array fails on its third element, as the record has only two
  // fields.
  for (const char* text : {R"({"read_only":null})", R"({"list_endpoint":null})",
                           R"({"read_only":"true"})", R"(["/s",true,1])"}) {
    EXPECT_FALSE(read_text<SharedInfo>(text)) << text;
  }
}

}  // namespace
}  // namespace corvessa::protocol
