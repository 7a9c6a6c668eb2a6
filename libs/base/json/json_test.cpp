/*
 * Pins down the behaviour of the JSON library from text to record: parsing, writing, reading
 * scalars, enumerations, plain and tagged records, and the wording and position of errors. Most
 * tests are tables of texts with the exact result or message, so a change of wording fails here
 * too. The sample types carry their own field tables or `EnumTraits`, and `read_text` drives
 * parsing and reading in one call. Tests that use `parse` followed by `read` or `locate` check the
 * same steps separately.
 */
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

// Duplicates survive parsing because the record reader reports them later. `find` answers with the
// first one, here 1 and not 3.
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

// Spelling decides the kind, not the numeric value: "1.0" and "1e3" are whole numbers but read as
// floats. 18446744073709551615 is the largest unsigned 64-bit integer, and one more falls back to
// a float instead of failing.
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

// The samples cover an empty text, unclosed brackets, a missing colon, a cut literal, a lone
// surrogate escape and a byte that UTF-8 never uses. A line of 0 would mean that the position is
// unknown, hence the check for more than 0.
TEST(Parse, SyntaxErrorsNameTheirPosition) {
  for (const char* text : {"", "{", "[1,", "{\"a\" 1}", "nul", "\"\\ud800\"", "\"\xff\""}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_GT(v.error().line, 0u) << text;
    EXPECT_THAT(v.error().text(), HasSubstr(" at line ")) << text;
  }
}

// Exactly `kMaxDepth` open brackets still parse. The 100000 levels are well formed too, so only
// the depth limit can refuse them.
TEST(Parse, RefusesNestingDeeperThanTheLimit) {
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok));
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(parse(deep));
}

// 1e400 is above the largest double, about 1.8e308, and must be an error rather than infinity. The
// message repeats the number as it was spelled.
TEST(Parse, NumbersBeyondDoubleRangeFailWithoutLibraryJargon) {
  auto v = parse(R"({"n":1e400})");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "number overflow parsing '1e400'");
  EXPECT_EQ(v.error().line, 1u);
}

// A truncated or corrupted body must answer with a value or an error, never
// crash; what does parse writes back and reads again as the same value.
TEST(Parse, EveryPrefixAndCorruptionOfADocumentAnswers) {
  const std::string doc =
      R"({"a":[1,-2,3.5e2,true,null,{"b":"x\"\u00e9\n"}],"c":{"d":[[],{}]},"e":"è"})";
  ASSERT_TRUE(parse(doc));
  // The outermost brace closes on the last byte, so every shorter prefix is incomplete and must
  // fail.
  for (std::size_t n = 0; n < doc.size(); ++n) {
    auto v = parse(doc.substr(0, n));
    ASSERT_FALSE(v) << n;
    EXPECT_FALSE(v.error().message.empty()) << n;
  }
  for (std::size_t at = 0; at < doc.size(); ++at) {
    // The explicit length of 11 is needed because the set holds a NUL, which would otherwise end
    // the string before the 0xFF.
    for (char c : std::string("\"\\{}[],:0\0\xff", 11)) {
      std::string text = doc;
      text[at] = c;
      auto v = parse(text);
      if (!v) {
        EXPECT_FALSE(v.error().message.empty()) << text;
        continue;
      }
      // A replaced byte can still leave valid JSON, for instance a changed digit, so success is
      // allowed as long as the value survives a round trip.
      EXPECT_EQ(parse(write_compact(*v)), v) << text;
    }
  }
}

// The slash, the byte 0x7F and "é" pass through unescaped. Control characters use the short escape
// where JSON has one and a four-digit lower-case form otherwise. The expected text leaves the raw
// literal before \x7f, since a raw literal would keep the backslash.
TEST(Write, CompactEscapesOnlyWhatJsonRequires) {
  const Value v(Object{{"k", "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f é"}});
  EXPECT_EQ(write_compact(v), R"({"k":"a\"b\\c/d\b\f\n\r\t\u0001\u001f)"
                              "\x7f é\"}");
}

TEST(Write, IllFormedUtf8BecomesReplacementCharacter) {
  // The literal is split because "\xffb" would be read as one longer hex escape. EF BF BD is the
  // UTF-8 form of U+FFFD.
  EXPECT_EQ(write_compact(Value("a\xff"
                                "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// 2.0 keeps its fraction when written; as "2" it would come back as an integer and change its
// kind.
TEST(Write, Numbers) {
  EXPECT_EQ(write_compact(Value(Array{0, -5, 18446744073709551615ull, 1.5, 2.0})),
            "[0,-5,18446744073709551615,1.5,2.0]");
}

// Empty arrays and objects stay on one line, and there is no line break after the last brace.
TEST(Write, PrettyForm) {
  const Value v(Object{{"a", 1}, {"b", Object{{"c", true}}}, {"d", Array{}}, {"e", Object{}}});
  EXPECT_EQ(write_pretty(v),
            "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  },\n  \"d\": [],\n  \"e\": {}\n}");
}

// Byte order puts "Z" (0x5A) before "z" (0x7A) and both before "é", whose first byte is 0xC3. A
// locale-aware sort would give another order.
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

// Nothing is converted on the way in: a whole float, a numeric string, null and a boolean are all
// refused. The 16-bit checks sit on both sides of the limit, 65535 and 65536.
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
  // Null is a fault for a plain string but an empty optional here.
  EXPECT_EQ(read_text<std::optional<std::string>>("null").value(), std::nullopt);
}

enum class Color { kRed, kGreenBlue };
enum class Code { kA, kUnknown };

}  // namespace

// A specialisation belongs in the namespace of its template or one around it, so the unnamed
// namespace is closed here and opened again below. The names must follow the order of the
// enumerators, because the index is the value.
template <>
struct EnumTraits<Color> {
  static constexpr std::array<std::string_view, 2> names{"red", "green_blue"};
};
template <>
struct EnumTraits<Code> {
  static constexpr std::array<std::string_view, 2> names{"a", "unknown"};
  // Makes every unknown string read as `kUnknown`; `Color` has no such member and reports an error
  // instead.
  static constexpr Code catch_all = Code::kUnknown;
};

namespace {

// An object counts as a variant only with a single key whose value is null. Two keys, no key or
// another value is a wrong type, whereas a well-formed but unknown name such as "Red" is an
// unknown variant. Matching is case-sensitive.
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

// Combines the kinds of field: required, optional, defaulted and left out when true, and
// defaulted. `flag` is omitted at the same value it defaults to, so leaving it out loses nothing
// on reading back.
struct Sample {
  std::string name;
  std::optional<std::uint64_t> size;
  bool flag = true;
  std::vector<Color> colors;

  static constexpr std::string_view kName = "Sample";
  static constexpr auto kFields = fields(
      required(&Sample::name, "name"), optional(&Sample::size, "size"),
      with_default(&Sample::flag, "flag").omit_when(true), with_default(&Sample::colors, "colors"));
};

// In an object the order is free and the unknown key "zzz" is skipped with its nested content. In
// an array the position alone decides, following the order of `kFields`.
TEST(Record, ObjectAndArrayFormsAgree) {
  auto a = read_text<Sample>(R"({"colors":["red"],"zzz":[1,{"q":2}],"name":"n","size":null})");
  auto b = read_text<Sample>(R"(["n",null,true,["red"]])");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->name, b->name);
  EXPECT_EQ(a->size, b->size);
  EXPECT_EQ(a->flag, b->flag);
  EXPECT_EQ(a->colors, b->colors);
}

// A default covers an absent field, not a null one, so "flag":null fails. The array of one is too
// short because `size` has no default, and the array of five is too long for four fields.
TEST(Record, Failures) {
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

// Duplicates are refused only for keys in the field table; a repeated "x" is skipped both times.
TEST(Record, DuplicateOfAnUnknownKeyIsIgnored) {
  EXPECT_TRUE(read_text<Sample>(R"({"name":"a","x":1,"x":2})"));
}

// Two elements fill `name` and `size`; `flag` and `colors` come last and take their defaults.
TEST(Record, DefaultedTrailingFieldsMayBeLeftOff) {
  auto s = read_text<Sample>(R"(["a",7])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 7u);
  EXPECT_TRUE(s->flag);
}

// The callback of `read_tagged` receives an index into this array, so the order matters to
// `read_shape`.
constexpr std::array<std::string_view, 2> kShapes{"circle", "square"};

// Holds what follows the tag. Its `kName` yields "struct Shape" in messages, while a fault in the
// outer value says "enum Shape", which tells the two stages apart.
struct ShapeSize {
  std::uint64_t size = 0;

  static constexpr std::string_view kName = "Shape";
  static constexpr auto kFields = fields(required(&ShapeSize::size, "size"));
};

// A tagged record whose variants share one field; read as "<shape> <size>".
std::expected<std::string, Error> read_shape(const Value& v) {
  return read_tagged(
      v, "shape", kShapes, "enum Shape",
      [](std::size_t shape, const Value& fields) -> std::expected<std::string, Error> {
        auto size = read<ShapeSize>(fields);
        if (!size) return std::unexpected(std::move(size.error()));
        return fmt::format("{} {}", kShapes[shape], size->size);
      });
}

// The result, or the error's whole text with its place in the text.
std::expected<std::string, std::string> read_shape_text(std::string_view text) {
  auto value = parse(text);
  if (!value) return std::unexpected(value.error().text());
  auto shape = read_shape(*value);
  if (shape) return *shape;
  // A parsed value carries no positions, so the error's path is followed through the text again to
  // fill in line and column. It has to be the same text that was parsed.
  locate(text, shape.error());
  return std::unexpected(shape.error().text());
}

// A missing tag points at the closing bracket, a duplicate at the second key, and a bad value at
// the value itself. For ["circle",1,2] the length is 2 without the tag, yet the path says [2], the
// place in the array as written.
TEST(ReadTagged, TagAnywhereInAnObjectOrFirstInAnArray) {
  struct Row {
    const char* text;
    std::expected<std::string, std::string> want;
  };
  // Wraps the text as a failure; a bare string in a row would stand for a successful result.
  const auto error = [](std::string text) { return std::unexpected(std::move(text)); };
  const Row rows[] = {
      {R"({"shape":"circle","size":2})", "circle 2"},
      {R"({"size":3,"other":[1],"shape":"square"})", "square 3"},
      {R"(["square",4])", "square 4"},
      {R"({"shape":{"circle":null},"size":1})",
       error("shape: invalid type: map, expected variant identifier at line 1 column 10")},
      {R"({"size":1})", error("missing field `shape` at line 1 column 10")},
      {R"({"Shape":"circle","size":1})", error("missing field `shape` at line 1 column 27")},
      {R"({"shape":"circle","size":1,"shape":"circle"})",
       error("shape: duplicate field `shape` at line 1 column 28")},
      {R"({"shape":"Circle","size":1})",
       error("shape: unknown variant `Circle`, expected `circle` or `square` at line 1 column 10")},
      {R"({"shape":1,"size":1})",
       error("shape: invalid type: integer `1`, expected variant identifier at line 1 column 10")},
      {R"({"shape":"circle"})", error("missing field `size` at line 1 column 18")},
      {R"({"shape":"circle","size":1,"size":2})",
       error("size: duplicate field `size` at line 1 column 28")},
      {R"({"shape":"circle","size":-1})",
       error("size: invalid value: integer `-1`, expected u64 at line 1 column 26")},
      {"[]", error("missing field `shape` at line 1 column 2")},
      {R"(["circle"])", error("invalid length 0, expected struct Shape with 1 element at line 1 "
                              "column 10")},
      {R"(["circle",1,2])",
       error("[2]: invalid length 2, expected fewer elements in array at line 1 column 13")},
      {R"(["circle",true])",
       error("size: invalid type: boolean `true`, expected u64 at line 1 column 11")},
      {R"("circle")",
       error(R"(invalid type: string "circle", expected enum Shape at line 1 column 1)")},
  };
  for (const Row& row : rows) {
    const auto got = read_shape_text(row.text);
    EXPECT_EQ(got, row.want) << row.text << " gave " << (got ? *got : got.error());
  }
}

// Only the position may differ between the two ways of reading. On the second line, two blanks,
// the key and the colon take nine columns, so -1 stands at column 10.
TEST(Record, TextAndParsedValueGiveTheSameFailureTheTextAlsoItsPlace) {
  const char* text = "{\"name\":\"a\",\n  \"size\":-1}";
  auto from_text = read_text<Sample>(text);
  auto from_value = read<Sample>(*parse(text));
  ASSERT_FALSE(from_text);
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_text.error().message, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(from_text.error().message, from_value.error().message);
  EXPECT_EQ(from_text.error().path, from_value.error().path);
  EXPECT_EQ(from_value.error().line, 0u);
  EXPECT_EQ(from_text.error().text(),
            "size: invalid value: integer `-1`, expected u64 at line 2 column 10");
}

// Two required fields before a defaulted one let the tests tell which missing key is named first,
// and make two the shortest valid array.
struct Pair {
  std::string first;
  std::uint64_t second = 0;
  bool third = false;

  static constexpr std::string_view kName = "Pair";
  static constexpr auto kFields =
      fields(required(&Pair::first, "first"), required(&Pair::second, "second"),
             with_default(&Pair::third, "third"));
};

// Places `Pair` directly, in a list and in an optional, so that error paths run through each kind
// of nesting.
struct Holder {
  Pair current;
  std::vector<Pair> pairs;
  std::optional<Pair> spare;

  static constexpr std::string_view kName = "Holder";
  static constexpr auto kFields =
      fields(required(&Holder::current, "current"), required(&Holder::pairs, "pairs"),
             optional(&Holder::spare, "spare"));
};

// Missing keys are checked once the whole object has been read, in
// declaration order, so a fault in a present field wins wherever it stands.
TEST(Record, MissingKeysComeAfterFaultsAndInDeclarationOrder) {
  struct Row {
    const char* text;
    const char* message;
  };
  // {"third":1} lacks `first` as well, but the wrong type is reported. With "second" given as -1
  // and then 2, the fault in the first value comes before the duplicate is noticed.
  const Row rows[] = {
      {R"({})", "missing field `first`"},
      {R"({"third":true})", "missing field `first`"},
      {R"({"second":1})", "missing field `first`"},
      {R"({"first":"a"})", "missing field `second`"},
      {R"({"third":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"second":1,"third":"x"})", R"(invalid type: string "x", expected a boolean)"},
      {R"({"third":false,"third":true})", "duplicate field `third`"},
      {R"({"second":-1,"second":2})", "invalid value: integer `-1`, expected u64"},
  };
  for (const Row& row : rows) {
    auto pair = read_text<Pair>(row.text);
    ASSERT_FALSE(pair) << row.text;
    EXPECT_EQ(pair.error().message, row.message) << row.text;
  }
}

TEST(Record, NestedFaultsSayWhereAndWhereInTheText) {
  struct Row {
    const char* text;
    const char* want;
  };
  const Row rows[] = {
      {"{\"current\":{\"first\":1,\"second\":2},\"pairs\":[]}",
       "current.first: invalid type: integer `1`, expected a string at line 1 column 21"},
      {"{\n  \"pairs\": [\n    {\"first\":\"a\",\"second\":1},\n    {\"first\":\"b\",\"second\":2},"
       "\n    {\"first\":\"c\",\"second\":true}\n  ],\n  \"current\": {}\n}",
       "pairs[2].second: invalid type: boolean `true`, expected u64 at line 5 column 27"},
      {"{\"current\":{\"first\":\"a\"\n},\"pairs\":[]}",
       "current: missing field `second` at line 2 column 1"},
      {"{\"current\":[\"a\",1],\"pairs\":[[\"b\"]]}",
       "pairs[0]: invalid length 1, expected struct Pair with 3 elements at line 1 column 33"},
      {"{\"current\":[\"a\",1,true,4],\"pairs\":[]}",
       "current[3]: invalid length 4, expected fewer elements in array at line 1 column 24"},
      {"{\"current\":[\"a\",1],\"pairs\":[],\"spare\":{\"first\":\"x\",\"second\":1,\"first\":"
       "\"y\"}}",
       "spare.first: duplicate field `first` at line 1 column 63"},
      {"{\"current\":[\"a\",1],\"pairs\":{}}",
       "pairs: invalid type: map, expected a sequence at line 1 column 28"},
      {"{\"current\":[\"a\",1]}", "missing field `pairs` at line 1 column 19"},
      {"\r\n\t 7", "invalid type: integer `7`, expected struct Holder at line 2 column 3"},
  };
  for (const Row& row : rows) {
    auto holder = read_text<Holder>(row.text);
    ASSERT_FALSE(holder) << row.text;
    EXPECT_EQ(holder.error().text(), row.want) << row.text;
  }
}

// A field that is merely optional keeps its place in the array form.
TEST(Record, OnlyFieldsWithADefaultMayBeLeftOffAnArray) {
  // The message names the full count of 4, although two elements would be enough.
  EXPECT_EQ(read_text<Sample>(R"(["a"])").error().message,
            "invalid length 1, expected struct Sample with 4 elements");
  auto sample = read_text<Sample>(R"(["a",null])");
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->size, std::nullopt);
  EXPECT_TRUE(sample->flag);
  EXPECT_TRUE(read_text<Pair>(R"(["a",1])"));
  EXPECT_EQ(read_text<Pair>(R"(["a"])").error().message,
            "invalid length 1, expected struct Pair with 3 elements");
}

// `size` is written as null because it has no omit rule, while `flag` disappears when true.
// `to_body` writes the same members with their keys sorted.
TEST(Record, WritesInDeclarationOrderLeavingOutWhatTheTableSays) {
  const Sample sample{.name = "n", .size = std::nullopt, .flag = true, .colors = {Color::kRed}};
  EXPECT_EQ(write_compact(to_value(sample)), R"({"name":"n","size":null,"colors":["red"]})");
  Sample off = sample;
  off.flag = false;
  EXPECT_EQ(write_compact(to_value(off)),
            R"({"name":"n","size":null,"flag":false,"colors":["red"]})");
  EXPECT_EQ(write_compact(to_body(off)),
            R"({"colors":["red"],"flag":false,"name":"n","size":null})");
  auto back = read_text<Sample>(write_compact(to_value(off)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flag, false);
  EXPECT_EQ(back->colors, off.colors);
}

// Texts from outside are quoted escaped and cut, so that an error can neither
// forge a log line nor grow with what a server sends.
TEST(ErrorText, ServerTextsAreEscapedAndCut) {
  const std::string long_text(1 << 20, 'x');
  struct Row {
    std::string json;
    std::string message;
  };
  // A text of exactly `kExcerptLength` characters is shown whole, without the ellipsis. The last
  // row repeats a lead byte that lacks its continuation, so it must fail in the parser; its empty
  // message tells the loop to check nothing more.
  const Row rows[] = {
      {"\"a\\nb\"", R"(invalid type: string "a\nb", expected u64)"},
      {"\"\\u001b[31m\\r\"", R"(invalid type: string "\u{1b}[31m\r", expected u64)"},
      {"\"" + long_text + "\"",
       "invalid type: string \"" + std::string(kExcerptLength, 'x') + "\"\u2026, expected u64"},
      {"\"" + std::string(kExcerptLength, 'y') + "\"",
       "invalid type: string \"" + std::string(kExcerptLength, 'y') + "\", expected u64"},
      {"\"" + std::string(70, '\xC3') + "\"", ""},
  };
  for (const Row& row : rows) {
    auto n = read_text<std::uint64_t>(row.json);
    if (row.message.empty()) {
      EXPECT_FALSE(n) << "ill-formed UTF-8 does not parse";
      continue;
    }
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message, row.message);
  }
  // After C++ unescaping the JSON still holds \n, which parsing turns into a real line break; the
  // message must show it as backslash and n again.
  const std::string variant_line = "\"red\\nINFO forged line\"";
  EXPECT_EQ(read_text<Color>(variant_line).error().message,
            "unknown variant `red\\nINFO forged line`, expected `red` or `green_blue`");
  EXPECT_EQ(read_text<Color>("{\"" + long_text + "\":null}").error().message,
            "unknown variant `" + std::string(kExcerptLength, 'x') +
                "`\u2026, expected `red` or `green_blue`");
  // Characters, not bytes, are counted, and none is cut in half.
  const std::string accents(100, 'a');
  std::string e_accents;
  // Each "è" takes two bytes, so the 64 characters kept are 128 bytes, hence the factor 2 in the
  // expected text. Counting bytes would keep only 32 of them.
  for (int i = 0; i < 100; ++i) e_accents += "\u00e8";
  EXPECT_EQ(read_text<bool>("\"" + e_accents + "\"").error().message,
            "invalid type: string \"" + e_accents.substr(0, 2 * kExcerptLength) +
                "\"\u2026, expected a boolean");
}

// JSON allows just blank, tab, line feed and carriage return around a value. Vertical tab, form
// feed and the no-break space (C2 A0) are refused, and so is the byte-order mark (EF BB BF), which
// gets its own message at the start of a text.
TEST(Parse, RefusesAByteOrderMarkAndOtherBlanksAroundTheValue) {
  for (const char* text : {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF 1", " \xEF\xBB\xBF{}", "{}\xEF\xBB\xBF",
                           "\v{}", "{}\f", "\xC2\xA0{}"}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_GT(v.error().line, 0u) << text;
  }
  auto bom = parse("\xEF\xBB\xBF{}");
  EXPECT_EQ(bom.error().text(), "byte-order mark before the value at line 1 column 1");
  EXPECT_TRUE(parse(" \t\r\n{} \t\r\n"));
}

// The sign is kept, so "-0" is refused for unsigned types although it equals 0, and a signed type
// reads it as 0. Written back it is still "-0", distinct from both "0" and the float "-0.0".
TEST(Parse, MinusZeroIsANegativeNumber) {
  EXPECT_EQ(read_text<std::uint64_t>("-0").error().message,
            "invalid value: integer `-0`, expected u64");
  EXPECT_FALSE(read_text<std::uint32_t>("-0"));
  EXPECT_EQ(read_text<std::int64_t>("-0").value(), 0);
  EXPECT_EQ(read_text<std::uint64_t>("0").value(), 0u);
  auto v = parse("[-0,0,-0.0]");
  ASSERT_TRUE(v);
  EXPECT_EQ(write_compact(*v), "[-0,0,-0.0]");
  EXPECT_EQ(parse(write_compact(*v)), v);
}

}  // namespace
}  // namespace corvessa::base::json
