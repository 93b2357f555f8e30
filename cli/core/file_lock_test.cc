/*
 * Tests lockFile, each test in a fresh temporary folder that TearDown removes with everything in
 * it. The cases are the file's mode under a restrictive umask, a second open that waits for the
 * first and gets the lock once it is released, ownership carried through a move, and paths that
 * cannot be opened reporting Unsupported.
 */
#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using std::chrono::milliseconds;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vumo-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    path_ = root_ + "/state.lock";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
  std::string path_;
};

TEST_F(FileLockTest, CreatesThePrivateLockFileAndHoldsIt) {
  // A umask of 0277 would turn the 0600 asked for into 0400. The check below still sees 0600
  // because openLockFile restores the mode with fchmod when the process owns the file.
  const mode_t old = ::umask(0277);  // would leave the owner only reading
  FileLock lock = lockFile(path_, milliseconds(0));
  ::umask(old);
  EXPECT_EQ(lock.state(), Locked::Held);
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Each open of the file is a holder of its own, as the threads of one
// process are: the second waits for the first, and gets it once it goes.
TEST_F(FileLockTest, ASecondHolderWaitsUntilTheFirstLetsGo) {
  // Held in an optional so the other thread can destroy it with reset, which closes its descriptor
  // and lets the lock go.
  std::optional<FileLock> first(lockFile(path_, milliseconds(0)));
  ASSERT_EQ(first->state(), Locked::Held);

  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(lockFile(path_, milliseconds(100)).state(), Locked::Busy);
  // Busy, after at least the full 100 ms, shows that the retry loop waited out its deadline rather
  // than giving up at the first EWOULDBLOCK.
  EXPECT_GE(std::chrono::steady_clock::now() - began, milliseconds(100));

  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(50));
    first.reset();
  });
  // 5000 ms is far longer than the 50 ms before release, so the doubling pauses (capped at 50 ms)
  // catch the release well within the wait.
  EXPECT_EQ(lockFile(path_, milliseconds(5000)).state(), Locked::Held);
  release.join();
}

TEST_F(FileLockTest, AMovedLockStaysHeldUntilItsLastOwnerGoes) {
  FileLock moved;
  {
    FileLock lock = lockFile(path_, milliseconds(0));
    // The emptied `lock` is destroyed at the closing brace with descriptor -1, so it closes
    // nothing; the Busy below shows `moved` still holds the lock.
    moved = std::move(lock);
  }
  EXPECT_EQ(lockFile(path_, milliseconds(0)).state(), Locked::Busy);
  // Move-assigning an empty FileLock runs release on the held descriptor first, which frees the
  // lock for the next call.
  moved = FileLock();
  EXPECT_EQ(lockFile(path_, milliseconds(0)).state(), Locked::Held);
}

TEST_F(FileLockTest, ALockFileThatCannotBeOpenedTakesNoLock) {
  std::filesystem::create_directory(path_);
  FileLock folder = lockFile(path_, milliseconds(0));
  EXPECT_EQ(folder.state(), Locked::Unsupported);
  // Opening a folder with O_RDWR fails, and the error text joins the step, the path and the
  // system's message.
  EXPECT_EQ(folder.cause().text, "open " + path_ + ": is a directory");

  const std::string link = root_ + "/link.lock";
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), link.c_str()), 0);
  FileLock linked = lockFile(link, milliseconds(0));
  EXPECT_EQ(linked.state(), Locked::Unsupported);
  // O_NOFOLLOW refuses the link, so O_CREAT never creates the link's dangling target.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/elsewhere"));
}

}  // namespace
