/*
 * Tests schemaMismatch against one schema that uses each keyword it reads. Every case pairs a
 * value with the exact message expected, and the message is empty when the value fits.
 */
#include "mcp/output_check.h"

#include <gtest/gtest.h>

namespace {

// Here "list" takes null, or an array whose elements are null or objects that must hold a boolean
// "on". "closed" admits only "x", with any value, while the top level leaves extra members such as
// "more" free.
constexpr const char* kSchema =
    R"({"type":"object","properties":{)"
    R"("n":{"type":"integer"},)"
    R"("step":{"type":"string","enum":["a","b"]},)"
    R"("list":{"anyOf":[{"type":"array","items":{"anyOf":[)"
    R"({"type":"object","properties":{"on":{"type":"boolean"}},"required":["on"]},)"
    R"({"type":"null"}]}},{"type":"null"}]},)"
    R"("closed":{"type":"object","properties":{"x":{}},"additionalProperties":false})"
    R"(}})";

TEST(SchemaMismatch, NamesTheMemberThatDoesNotFit) {
  const struct {
    const char* value;
    const char* problem;
  } cases[] = {
      {R"({"n":1,"step":"a","list":[{"on":true},null],"closed":{"x":[1]},"more":5})", ""},
      // An integer is a number without a fraction, however it is written.
      {R"({"n":1.0})", ""},
      {R"({"n":1e3})", ""},
      {R"({"n":1.5})", "n must be an integer, not a number"},
      {R"({"n":"1"})", "n must be an integer, not a string"},
      {R"({"step":"c"})", R"(step must be one of "a", "b")"},
      {R"({"list":{}})", "list must be an array or null, not an object"},
      {R"({"list":[{"on":true},{"on":"yes"}]})", "list[1].on must be a boolean, not a string"},
      {R"({"list":[{}]})", R"(list[0] lacks the member "on")"},
      {R"({"closed":{"y":1}})", R"(closed has a member "y" it may not have)"},
      {"[]", "the structured content must be an object, not an array"},
  };
  // Streaming the value makes a failure name its case.
  for (const auto& c : cases)
    EXPECT_EQ(mcp::schemaMismatch(c.value, kSchema), c.problem) << c.value;
}

}  // namespace
