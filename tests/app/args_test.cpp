/*
 * Table-driven tests of ArgReader, which reads typed values out of a command's JSON body by key
 * and keeps a failure as its error. read() maps each Kind to one reader method under the key k,
 * turning optional results into JSON null. The parameterized test then compares either the value
 * or the full error text, built as a fixed prefix naming key and command followed by the reason. A
 * separate test checks that the first failing key is the one named, and that later reads leave
 * that error as it was.
 */
#include <gtest/gtest.h>

#include "app/args.hpp"

namespace {

using app::ArgReader;
using app::Json;

// One per reader method that read() exercises.
enum class Kind { Text, Integer, Boolean, Float, OptionalInteger, OptionalText };

struct ArgCase {
  Kind kind;
  const char* body;      // the call's JSON body, read under key "k"
  const char* expected;  // the value read as JSON, or the error after "invalid args `k` for command `cmd`: "
  // Selects which of expected's two meanings applies: a JSON value or an error reason.
  bool ok;
};

// Absent and null optionals both become JSON null, so an expected "null" covers either.
Json read(Kind kind, ArgReader& in) {
  switch (kind) {
    case Kind::Text: return in.text("k");
    case Kind::Integer: return in.integer("k");
    case Kind::Boolean: return in.boolean("k");
    case Kind::Float: return in.number("k");
    case Kind::OptionalInteger: {
      auto v = in.optional_integer("k");
      return v ? Json(*v) : Json(nullptr);
    }
    case Kind::OptionalText: {
      auto v = in.optional_text("k");
      return v ? Json(*v) : Json(nullptr);
    }
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

class ArgKindTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgKindTest, ReadsOrNamesTheFailure) {
  const auto& c = GetParam();
  Json body = Json::parse(c.body);
  ArgReader in("cmd", body);
  Json value = read(c.kind, in);
  if (c.ok) {
    // On a failed read, ASSERT ends the case before comparing the value and prints the reader's
    // error.
    ASSERT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(value, Json::parse(c.expected));
  } else {
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.error(), std::string("invalid args `k` for command `cmd`: ") + c.expected);
  }
}

// For an absent key, the reason names command and key without backticks; it follows the same
// prefix as type errors.
constexpr const char* kMissing = "command cmd missing required key k";

// The cases pin down the rules. i64 bounds are inclusive, and one past the top is an invalid value
// rather than a wrong type. 1.0 and 1e2 are floats and never integers, while number accepts 300
// and shows it as 300.0. Strings are never coerced to other types. Key lookup is case-sensitive. A
// non-object body has no keys, so required reads fail as missing and optional reads give null.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgKindTest,
    ::testing::Values(
        // text
        ArgCase{Kind::Text, R"({"k":"abc"})", R"("abc")", true},
        ArgCase{Kind::Text, R"({"k":""})", R"("")", true},
        ArgCase{Kind::Text, R"({})", kMissing, false},
        ArgCase{Kind::Text, R"({"k":null})", "invalid type: null, expected a string", false},
        ArgCase{Kind::Text, R"({"k":5})", "invalid type: integer `5`, expected a string", false},
        ArgCase{Kind::Text, R"({"k":["a"]})", "invalid type: sequence, expected a string", false},
        ArgCase{Kind::Text, R"({"K":"abc"})", kMissing, false},
        // 64-bit integer
        ArgCase{Kind::Integer, R"({"k":5})", "5", true},
        ArgCase{Kind::Integer, R"({"k":-5})", "-5", true},
        ArgCase{Kind::Integer, R"({"k":9223372036854775807})", "9223372036854775807", true},
        ArgCase{Kind::Integer, R"({"k":-9223372036854775808})", "-9223372036854775808", true},
        ArgCase{Kind::Integer, R"({"k":9223372036854775808})",
                "invalid value: integer `9223372036854775808`, expected i64", false},
        ArgCase{Kind::Integer, R"({"k":1.0})", "invalid type: floating point `1.0`, expected i64", false},
        ArgCase{Kind::Integer, R"({"k":1e2})", "invalid type: floating point `100.0`, expected i64", false},
        ArgCase{Kind::Integer, R"({"k":"5"})", "invalid type: string \"5\", expected i64", false},
        ArgCase{Kind::Integer, R"({"k":true})", "invalid type: boolean `true`, expected i64", false},
        ArgCase{Kind::Integer, R"({"k":null})", "invalid type: null, expected i64", false},
        ArgCase{Kind::Integer, R"({"k":{}})", "invalid type: map, expected i64", false},
        ArgCase{Kind::Integer, R"({})", kMissing, false},
        // boolean
        ArgCase{Kind::Boolean, R"({"k":true})", "true", true},
        ArgCase{Kind::Boolean, R"({"k":false})", "false", true},
        ArgCase{Kind::Boolean, R"({"k":1})", "invalid type: integer `1`, expected a boolean", false},
        ArgCase{Kind::Boolean, R"({"k":"true"})", "invalid type: string \"true\", expected a boolean", false},
        ArgCase{Kind::Boolean, R"({})", kMissing, false},
        // float
        ArgCase{Kind::Float, R"({"k":300})", "300.0", true},
        ArgCase{Kind::Float, R"({"k":-2.5})", "-2.5", true},
        ArgCase{Kind::Float, R"({"k":"300"})", "invalid type: string \"300\", expected f64", false},
        ArgCase{Kind::Float, R"({})", kMissing, false},
        // optional integer and text
        ArgCase{Kind::OptionalInteger, R"({})", "null", true},
        ArgCase{Kind::OptionalInteger, R"({"k":null})", "null", true},
        ArgCase{Kind::OptionalInteger, R"({"k":60})", "60", true},
        ArgCase{Kind::OptionalInteger, R"({"k":"60"})", "invalid type: string \"60\", expected i64", false},
        ArgCase{Kind::OptionalText, R"({})", "null", true},
        ArgCase{Kind::OptionalText, R"({"k":"Alt+KeyQ"})", R"("Alt+KeyQ")", true},
        ArgCase{Kind::OptionalText, R"({"k":false})", "invalid type: boolean `false`, expected a string", false},
        // a body that is not an object has no keys
        ArgCase{Kind::Integer, R"([5])", kMissing, false},
        ArgCase{Kind::OptionalText, R"("x")", "null", true}));

// content is missing, so it is the failure named, and the later successful read of filename leaves
// that error in place.
TEST(ArgReaderTest, FirstFailingKeyIsNamedAndLaterReadsChangeNothing) {
  Json body = {{"filename", "a.png"}};
  ArgReader in("download_image", body);
  in.text("content");
  in.text("filename");
  EXPECT_EQ(in.error(),
            "invalid args `content` for command `download_image`: command download_image missing required key content");
  // With both keys absent, the earlier read's key is the one reported.
  Json both_missing = Json::object();
  ArgReader again("download_image", both_missing);
  (void)again.text("content");
  (void)again.text("filename");
  EXPECT_NE(again.error().find("`content`"), std::string::npos);
  // With content present, the first failure is the second read, so filename is named.
  Json content_only = {{"content", "x"}};
  ArgReader third("download_image", content_only);
  (void)third.text("content");
  (void)third.text("filename");
  EXPECT_EQ(third.error(),
            "invalid args `filename` for command `download_image`: command download_image missing required key filename");
}

}  // namespace
