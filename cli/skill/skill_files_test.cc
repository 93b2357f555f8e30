/*
 * Tests homeDir's choice between $HOME and the password database, and writeWholeFile's truncation,
 * mode handling and error text, with each file test run in a fresh directory under /tmp that is
 * removed afterwards.
 */
#include "skill/skill_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(HomeDir, TakesHomeUnlessItIsEmpty) {
  // HOME is restored before any assertion runs, so a failing check cannot leave the process with a
  // changed environment.
  const char* saved = std::getenv("HOME");
  std::string restore = saved ? saved : "";
  setenv("HOME", "/somewhere/else", 1);
  const std::string fromHome = skill::homeDir();
  // Empty counts as unset: the password database answers.
  setenv("HOME", "", 1);
  const std::string fromPasswd = skill::homeDir();
  if (saved) {
    setenv("HOME", restore.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(fromHome, "/somewhere/else");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(std::string(entry->pw_dir), "");
  EXPECT_EQ(fromPasswd, entry->pw_dir);
}

class WriteWholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl then holds the created path.
    char tmpl[] = "/tmp/vumo-skill-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    // Masks to permission and special bits, and returns 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string root_;
};

// The second call's 0644 has no effect because the file already exists, and O_TRUNC drops the tail
// of the longer first text.
TEST_F(WriteWholeFile, ReplacesLongerContentAndKeepsTheFilesMode) {
  std::string file = root_ + "/f";
  EXPECT_FALSE(skill::writeWholeFile(file, "a longer first text", 0600));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_FALSE(skill::writeWholeFile(file, "short", 0644));
  EXPECT_EQ(readAll(file), "short");
  EXPECT_EQ(modeOf(file), 0600u);
}

// Opening a directory fails, and so does a path whose parent is missing; each message names the
// operation, the path and a lower-case cause.
TEST_F(WriteWholeFile, FailureNamesOperationAndPath) {
  EXPECT_EQ(skill::writeWholeFile(root_, "x", 0644).text, "open " + root_ + ": is a directory");
  EXPECT_EQ(skill::writeWholeFile(root_ + "/none/f", "x", 0644).text,
            "open " + root_ + "/none/f: no such file or directory");
}

}  // namespace
