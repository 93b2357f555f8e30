/*
 * Checks homeDir's order: a set HOME wins, and an empty or unset HOME falls back to the user
 * database. The expected value comes from getpwuid for the same user. HomeTest saves HOME in SetUp
 * and restores or removes it in TearDown.
 */
#include "core/home.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace {

// Sets HOME (nullopt: removes it) for one test and puts it back after.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) saved_ = h;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  std::optional<std::string> saved_;
};

TEST_F(HomeTest, TakesHomeUnlessItIsEmptyOrUnset) {
  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(homeDir(), "/somewhere/else");

  const struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr) << "the test user needs an entry in the user database";
  setenv("HOME", "", 1);
  EXPECT_EQ(homeDir(), entry->pw_dir);
  unsetenv("HOME");
  EXPECT_EQ(homeDir(), entry->pw_dir);
}

}  // namespace
