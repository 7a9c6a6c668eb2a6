#include "base/json/json.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvessa::base::json {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Parse, KeepsDuplicateKeysInOrder) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  const Object& o = *v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].first, "a");
  EXPECT_EQ(o[2].first, "a");
  EXPECT_EQ(*o[2].second.as_unsigned(), 3u);
  EXPECT_EQ(*v->find("a")->as_unsigned(), 1u);
}

TEST(Parse, KeepsTheLexicalKindOfNumbers) {
  struct Row {
    const char* text;
    Value::Kind kind;
  };
  const Row rows[] = {
      {"0", Value::Kind::kUnsigned}, {"18446744073709551615", Value::Kind::kUnsigned},
      {"-1", Value::Kind::kSigned},  {"1.0", Value::Kind::kFloat},
      {"1e3", Value::Kind::kFloat},  {"18446744073709551616", Value::Kind::kFloat},
  };
  for (const Row& row : rows) {
    auto v = parse(row.text);
    ASSERT_TRUE(v) << row.text;
    EXPECT_EQ(v->kind(), row.kind) << row.text;
  }
}

TEST(Parse, RefusesTrailingCharactersButAllowsWhiteSpace) {
  EXPECT_TRUE(parse(" \t\r\n{\"a\":[1,2]} \n"));
  for (const char* text : {"{} x", "[1] [2]", "1 2", "\"a\"\"b\""}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_THAT(v.error().message, StartsWith("trailing characters")) << text;
  }
}

TEST(Parse, SyntaxErrorsNameTheirPosition) {
  for (const char* text : {"", "{", "[1,", "{\"a\" 1}", "nul", "\"\\ud800\"", "\"\xff\""}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_THAT(v.error().message, HasSubstr(" at line ")) << text;
  }
}

TEST(Parse, RefusesNestingDeeperThanTheLimit) {
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok));
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(parse(deep));
}

TEST(Parse, NumbersBeyondDoubleRangeFailWithoutLibraryJargon) {
  auto v = parse(R"({"n":1e400})");
  ASSERT_FALSE(v);
  EXPECT_THAT(v.error().message, StartsWith("number overflow parsing '1e400' at line 1"));
}

// A truncated or corrupted body must answer with a value or an error, never
// crash; what does parse writes back and reads again as the same value.
TEST(Parse, EveryPrefixAndCorruptionOfADocumentAnswers) {
  const std::string doc =
      R"({"a":[1,-2,3.5e2,true,null,{"b":"x\"\u00e9\n"}],"c":{"d":[[],{}]},"e":"è"})";
  ASSERT_TRUE(parse(doc));
  for (std::size_t n = 0; n < doc.size(); ++n) {
    auto v = parse(doc.substr(0, n));
    ASSERT_FALSE(v) << n;
    EXPECT_FALSE(v.error().message.empty()) << n;
  }
  for (std::size_t at = 0; at < doc.size(); ++at) {
    for (char c : std::string("\"\\{}[],:0\0\xff", 11)) {
      std::string text = doc;
      text[at] = c;
      auto v = parse(text);
      if (!v) {
        EXPECT_FALSE(v.error().message.empty()) << text;
        continue;
      }
      EXPECT_EQ(parse(write_compact(*v)), v) << text;
    }
  }
}

TEST(Write, CompactEscapesOnlyWhatJsonRequires) {
  const Value v(Object{{"k", "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f é"}});
  EXPECT_EQ(write_compact(v), R"({"k":"a\"b\\c/d\b\f\n\r\t\u0001\u001f)"
                              "\x7f é\"}");
}

TEST(Write, IllFormedUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(write_compact(Value("a\xff"
                                "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(Write, Numbers) {
  EXPECT_EQ(write_compact(Value(Array{0, -5, 18446744073709551615ull, 1.5, 2.0})),
            "[0,-5,18446744073709551615,1.5,2.0]");
}

TEST(Write, PrettyForm) {
  const Value v(Object{{"a", 1}, {"b", Object{{"c", true}}}, {"d", Array{}}, {"e", Object{}}});
  EXPECT_EQ(write_pretty(v),
            "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  },\n  \"d\": [],\n  \"e\": {}\n}");
}

TEST(Write, SortedKeysInByteOrderAtEveryLevel) {
  const Value v(Object{{"b", 1}, {"a", Object{{"z", 1}, {"é", 2}, {"Z", 3}}}});
  EXPECT_EQ(write_compact(sorted_keys(v)), R"({"a":{"Z":3,"z":1,"é":2},"b":1})");
}

TEST(Write, RoundTripsThroughParse) {
  const std::string text = R"({"a":[1,-2,3.25,"x",null,true,{}],"b":{"c":[]}})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(write_compact(*v), text);
}

TEST(ReadInteger, TakesOnlyIntegersInRange) {
  struct Row {
    const char* text;
    bool reads;
  };
  const Row rows[] = {
      {"0", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"-1", false},
      {"1.0", false},
      {"1e3", false},
      {"\"42\"", false},
      {"null", false},
      {"true", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_text<std::uint64_t>(row.text).has_value(), row.reads) << row.text;
  }
  EXPECT_FALSE(read_text<std::uint16_t>("65536"));
  EXPECT_EQ(read_text<std::uint16_t>("65535").value(), 65535);
  EXPECT_EQ(read_text<std::uint64_t>("1.5").error().message,
            "invalid type: floating point `1.5`, expected u64");
}

TEST(ReadScalars, WrongTypeWording) {
  EXPECT_EQ(read_text<std::string>("null").error().message,
            "invalid type: null, expected a string");
  EXPECT_EQ(read_text<bool>("\"true\"").error().message,
            R"(invalid type: string "true", expected a boolean)");
  EXPECT_EQ(read_text<std::optional<std::string>>("null").value(), std::nullopt);
}

enum class Color { kRed, kGreenBlue };
enum class Code { kA, kUnknown };

}  // namespace

template <>
struct EnumTraits<Color> {
  static constexpr std::array<std::string_view, 2> names{"red", "green_blue"};
};
template <>
struct EnumTraits<Code> {
  static constexpr std::array<std::string_view, 2> names{"a", "unknown"};
  static constexpr Code catch_all = Code::kUnknown;
};

namespace {

TEST(ReadEnum, StringOrSingleKeyObjectWithNull) {
  EXPECT_EQ(read_text<Color>("\"green_blue\"").value(), Color::kGreenBlue);
  EXPECT_EQ(read_text<Color>(R"({"red":null})").value(), Color::kRed);
  EXPECT_EQ(read_text<Color>("\"Red\"").error().message,
            "unknown variant `Red`, expected `red` or `green_blue`");
  for (const char* text : {R"({"red":1})", R"({"red":null,"x":null})", "{}", "1", "null"}) {
    EXPECT_THAT(read_text<Color>(text).error().message, StartsWith("invalid type:")) << text;
  }
  EXPECT_EQ(read_text<Code>("\"zzz\"").value(), Code::kUnknown);
  EXPECT_EQ(write_compact(to_value(Color::kGreenBlue)), "\"green_blue\"");
}

struct Sample {
  std::string name;
  std::optional<std::uint64_t> size;
  bool flag = false;
  std::vector<Color> colors;

  static constexpr std::array<std::string_view, 4> kKeys{"name", "size", "flag", "colors"};

  static std::expected<Sample, Error> from_json(const Value& v) {
    RecordReader r(v, "Sample", kKeys);
    Sample s{
        .name = r.required<std::string>("name"),
        .size = r.optional<std::uint64_t>("size"),
        .flag = r.or_default<bool>("flag", true),
        .colors = r.or_default<std::vector<Color>>("colors", {}),
    };
    return r.finish(std::move(s));
  }
};

TEST(RecordReader, ObjectAndArrayFormsAgree) {
  auto a = read_text<Sample>(R"({"colors":["red"],"zzz":[1,{"q":2}],"name":"n","size":null})");
  auto b = read_text<Sample>(R"(["n",null,true,["red"]])");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->name, b->name);
  EXPECT_EQ(a->size, b->size);
  EXPECT_EQ(a->flag, b->flag);
  EXPECT_EQ(a->colors, b->colors);
}

TEST(RecordReader, Failures) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"a","flag":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"a","colors":["red","blue"]})",
       "unknown variant `blue`, expected `red` or `green_blue`"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements"},
      {R"(["a",null,true,[],1])", "invalid length 5, expected fewer elements in array"},
      {R"("a")", R"(invalid type: string "a", expected struct Sample)"},
  };
  for (const Row& row : rows) {
    auto s = read_text<Sample>(row.text);
    ASSERT_FALSE(s) << row.text;
    EXPECT_EQ(s.error().message, row.message) << row.text;
  }
}

TEST(RecordReader, DuplicateOfAnUnknownKeyIsIgnored) {
  EXPECT_TRUE(read_text<Sample>(R"({"name":"a","x":1,"x":2})"));
}

TEST(RecordReader, DefaultedTrailingFieldsMayBeLeftOff) {
  auto s = read_text<Sample>(R"(["a",7])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 7u);
  EXPECT_TRUE(s->flag);
}

constexpr std::array<std::string_view, 2> kShapes{"circle", "square"};
constexpr std::array<std::string_view, 1> kSizeKeys{"size"};

// A tagged record whose variants share one field; read as "<shape> <size>".
std::expected<std::string, Error> read_shape(const Value& v) {
  return read_tagged(
      v, "shape", kShapes, "enum Shape",
      [](std::size_t shape, const Value& fields) -> std::expected<std::string, Error> {
        RecordReader r(fields, "Shape", kSizeKeys);
        const auto size = r.required<std::uint64_t>("size");
        return r.finish(fmt::format("{} {}", kShapes[shape], size));
      });
}

TEST(ReadTagged, TagAnywhereInAnObjectOrFirstInAnArray) {
  struct Row {
    const char* text;
    std::expected<std::string, Error> want;
  };
  const auto error = [](std::string message) { return std::unexpected(Error{std::move(message)}); };
  const Row rows[] = {
      {R"({"shape":"circle","size":2})", "circle 2"},
      {R"({"size":3,"other":[1],"shape":"square"})", "square 3"},
      {R"(["square",4])", "square 4"},
      {R"({"shape":{"circle":null},"size":1})",
       error("invalid type: map, expected variant identifier")},
      {R"({"size":1})", error("missing field `shape`")},
      {R"({"Shape":"circle","size":1})", error("missing field `shape`")},
      {R"({"shape":"circle","size":1,"shape":"circle"})", error("duplicate field `shape`")},
      {R"({"shape":"Circle","size":1})",
       error("unknown variant `Circle`, expected `circle` or `square`")},
      {R"({"shape":1,"size":1})", error("invalid type: integer `1`, expected variant identifier")},
      {R"({"shape":"circle"})", error("missing field `size`")},
      {R"({"shape":"circle","size":1,"size":2})", error("duplicate field `size`")},
      {"[]", error("missing field `shape`")},
      {R"(["circle"])", error("invalid length 0, expected struct Shape with 1 element")},
      {R"(["circle",1,2])", error("invalid length 2, expected fewer elements in array")},
      {R"("circle")", error(R"(invalid type: string "circle", expected enum Shape)")},
  };
  for (const Row& row : rows) {
    auto value = parse(row.text);
    ASSERT_TRUE(value) << row.text;
    EXPECT_EQ(read_shape(*value), row.want) << row.text;
  }
}

TEST(RecordReader, TextAndParsedValueGiveTheSameFailure) {
  const char* text = R"({"name":"a","size":-1})";
  auto from_text = read_text<Sample>(text);
  auto from_value = read<Sample>(*parse(text));
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error(), from_value.error());
  EXPECT_EQ(from_text.error().message, "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace corvessa::base::json
