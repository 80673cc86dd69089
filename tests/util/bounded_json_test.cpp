/*
 * Checks that parse_bounded_json parses JSON nested up to util::kMaxJsonDepth levels and reports
 * TooDeep or Malformed past that. It also checks that a refused text keeps only its shallow part.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/bounded_json.hpp"

namespace {

// levels counts the bracket pairs around inner: nested(2) is "[[1]]".
std::string nested(std::size_t levels, const std::string& inner = "1") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// nested_objects(2) is {"a":{"a":1}}.
std::string nested_objects(std::size_t levels) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += "{\"a\":";
  return s + "1" + std::string(levels, '}');
}

TEST(BoundedJsonTest, ParsesUpToTheBoundAndRefusesBeyondIt) {
  using util::JsonFault;
  struct Case {
    const char* what;
    std::string text;
    JsonFault fault;
  };
  // A text cut off while deep counts as Malformed, not TooDeep, and brackets inside a string add
  // no depth.
  const Case cases[] = {
      {"flat object", R"({"kind":"invoke","id":1,"args":{"a":[1,2]}})", JsonFault::None},
      {"exactly the bound", nested(util::kMaxJsonDepth), JsonFault::None},
      {"one level more", nested(util::kMaxJsonDepth + 1), JsonFault::TooDeep},
      {"100,000 levels", nested(100'000), JsonFault::TooDeep},
      {"deep objects", nested_objects(100'000), JsonFault::TooDeep},
      {"not JSON", "{\"a\":", JsonFault::Malformed},
      {"deep and cut off", std::string(100'000, '['), JsonFault::Malformed},
      {"brackets inside a text do not count", "\"" + std::string(1000, '[') + "\"", JsonFault::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = util::parse_bounded_json(c.text);
    EXPECT_EQ(parsed.fault, c.fault);
    // Only accepted texts are compared, against nlohmann's own parse of the same text.
    if (c.fault == JsonFault::None) { EXPECT_EQ(parsed.value, nlohmann::ordered_json::parse(c.text)); }
  }
}

TEST(BoundedJsonTest, ARefusedDeepTextKeepsOnlyItsShallowPart) {
  auto parsed = util::parse_bounded_json(R"({"id":7,"args":)" + nested(100'000) + "}");
  ASSERT_EQ(parsed.fault, util::JsonFault::TooDeep);
  EXPECT_EQ(parsed.value["id"], 7);
  // The deep value itself is gone, whatever its depth: nothing deeper than the bound is kept.
  ASSERT_TRUE(parsed.value["args"].is_array());
  std::size_t depth = 0;
  // Walks down the last member of each object and the first element of each array, counting
  // levels, until it reaches a scalar or an empty container. ordered_json keeps insertion order,
  // so back() of the top object is args.
  for (const auto* v = &parsed.value; v->is_structured() && !v->empty(); ++depth)
    v = v->is_object() ? &v->back() : &(*v)[0];
  EXPECT_LE(depth, util::kMaxJsonDepth);
}

}  // namespace
