/*
 * Checks that deeperThan counts only real containers, not brackets or escaped quotes inside
 * strings, and that forEachElement hands over each element's exact text, makes no call for `[]`,
 * and returns false for an object.
 */
#include "mcp/json_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DeeperThan, CountsContainersNotTheBracketsInsideStrings) {
  EXPECT_FALSE(mcp::deeperThan("1", 0));
  EXPECT_TRUE(mcp::deeperThan("[]", 0));
  EXPECT_FALSE(mcp::deeperThan(R"({"a":[1,{"b":[]}]})", 4));
  // The object, its array, the inner object and that object's array make four levels, so a limit
  // of 4 passes and a limit of 3 does not.
  EXPECT_TRUE(mcp::deeperThan(R"({"a":[1,{"b":[]}]})", 3));
  // Brackets in strings, and an escaped quote that does not end one.
  EXPECT_FALSE(mcp::deeperThan(R"(["[[[[", "\"[[[[", "\\"])", 1));
  EXPECT_FALSE(mcp::deeperThan(R"([[1],[2],[3]])", 2));
}

TEST(ForEachElement, HandsOverEachValueAsText) {
  std::vector<std::string> seen;
  EXPECT_TRUE(mcp::forEachElement(R"( [ 1 , "a,b" ,{"c":[2]}, [] ] )",
                                  [&](std::string_view v) { seen.emplace_back(v); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", R"("a,b")", R"({"c":[2]})", "[]"}));
  seen.clear();
  EXPECT_TRUE(mcp::forEachElement("[]", [&](std::string_view v) { seen.emplace_back(v); }));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(mcp::forEachElement("{}", [&](std::string_view v) { seen.emplace_back(v); }));
}

}  // namespace
