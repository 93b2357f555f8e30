/*
 * Checks cleanPath against a table of inputs and expected results, and joinPath against three
 * joins; each failing case prints its input.
 */
#include "core/path.h"

#include <gtest/gtest.h>

TEST(PathTest, CleansLexically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},         {"a//b", "a/b"},        {"./a/./b/", "a/b"},
      {"/a/../b", "/b"}, {"/..", "/"},           {"../a/..", ".."},
      {"a/../..", ".."}, {"/x/y/../../..", "/"}, {".config", ".config"},
      {"///", "/"},      {"//a//b//", "/a/b"},   {"a/..", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, JoinLeavesOutEmptyParts) {
  EXPECT_EQ(joinPath({"", ".config", "vumo"}), ".config/vumo");
  // Each part's own separators meet the joiner's, giving "/home/u///.claude/skills" before
  // cleanPath folds them into one.
  EXPECT_EQ(joinPath({"/home/u/", "/.claude", "skills"}), "/home/u/.claude/skills");
  EXPECT_EQ(joinPath({"", ""}), "");
}
