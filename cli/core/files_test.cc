/*
 * Tests the file helpers, each in a fresh temporary folder. For writeFileAtomic: the exact mode,
 * replacing a symbolic link, the error text and leaving no temporary behind. For readFile: the
 * size limit and turning away anything but a regular file. For makeDirs: repeated separators,
 * existing folders, a plain file in the way and an overlong path. `entries` lists the folder
 * sorted, so a test can prove that no ".name.XXXXXX" temporary was left.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vumo-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void writeAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  // Permission bits only; 0 when stat fails, so a folder that was never created fails the
  // comparison.
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
};

TEST_F(FilesTest, AtomicWriteReplacesWithExactlyTheGivenMode) {
  const std::string file = root_ + "/f";
  // An Error tests true only when it holds a failure, so EXPECT_FALSE means the write succeeded.
  EXPECT_FALSE(writeFileAtomic(file, "a longer first text", 0644));
  EXPECT_EQ(modeOf(file), 0644u);
  // The second text is shorter and the mode stricter: "short" alone proves nothing of the longer
  // text survives, and 0600 proves fchmod sets the mode outright.
  EXPECT_FALSE(writeFileAtomic(file, "short", 0600));
  EXPECT_EQ(readAll(file), "short");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

TEST_F(FilesTest, AtomicWriteReplacesASymlinkNotItsTarget) {
  const std::string target = root_ + "/target";
  writeAll(target, "kept");
  ASSERT_EQ(::symlink(target.c_str(), (root_ + "/link").c_str()), 0);
  // rename replaces the link's own directory entry, so the link becomes a regular file and its
  // target keeps "kept".
  EXPECT_FALSE(writeFileAtomic(root_ + "/link", "new", 0600));
  EXPECT_EQ(readAll(target), "kept");
  EXPECT_EQ(readAll(root_ + "/link"), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(root_ + "/link"));
}

TEST_F(FilesTest, FailedAtomicWriteLeavesNoTraceAndNamesTheTarget) {
  // A folder in the file's place: everything up to the rename succeeds.
  std::filesystem::create_directory(root_ + "/d");
  // The temporary is written and synced, then rename over a folder fails. The error names the
  // target, not the temporary, and the check below shows the temporary was unlinked.
  EXPECT_EQ(writeFileAtomic(root_ + "/d", "x", 0600).text,
            "rename " + root_ + "/d: is a directory");
  EXPECT_EQ(entries(), std::vector<std::string>{"d"});
  // A missing folder makes mkostemp fail, so the error starts with "open".
  EXPECT_EQ(writeFileAtomic(root_ + "/none/f", "x", 0600).text,
            "open " + root_ + "/none/f: no such file or directory");
}

TEST_F(FilesTest, FailedWriteKeepsTheEarlierFile) {
  const std::string file = root_ + "/f";
  writeAll(file, "earlier");
  // A file size limit makes the write itself fail; a child process takes it,
  // so the limit ends with it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, SIGXFSZ is ignored so that exceeding the 4-byte limit makes write fail with
  // EFBIG instead of killing the process. The 12-byte text cannot fit, and the exit status is 0
  // only when the error text matches.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {4, 4};
    ::setrlimit(RLIMIT_FSIZE, &small);
    Error e = writeFileAtomic(file, "a later text", 0600);
    ::_exit(e.text == "write " + file + ": file too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(file), "earlier");
  EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

TEST_F(FilesTest, ReadsOnlyRegularFilesWithinTheLimit) {
  const std::string file = root_ + "/f";
  writeAll(file, "12345");
  std::string out = "unchanged";
  // A limit of 5 equals the file's 5 bytes and is accepted. A limit of 4 fails on the st_size
  // check before reading, and `out` stays untouched.
  EXPECT_TRUE(readFile(file, out, 5));
  EXPECT_EQ(out, "12345");
  out = "unchanged";
  EXPECT_FALSE(readFile(file, out, 4));
  EXPECT_EQ(out, "unchanged");
  ASSERT_EQ(::symlink(file.c_str(), (root_ + "/link").c_str()), 0);
  EXPECT_TRUE(readFile(root_ + "/link", out, 5));
  EXPECT_EQ(out, "12345");

  // Neither of these may block or stream: they read as absent at once.
  ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  // Every one of these fails, and `out` still holds the last successful read.
  EXPECT_FALSE(readFile(root_ + "/fifo", out, 1 << 20));
  EXPECT_FALSE(readFile("/dev/zero", out, 1 << 20));
  EXPECT_FALSE(readFile(root_, out, 1 << 20));
  EXPECT_FALSE(readFile(root_ + "/none", out, 1 << 20));
  EXPECT_FALSE(readFile("", out, 1 << 20));
  EXPECT_EQ(out, "12345");
}

TEST_F(FilesTest, MakeDirsCreatesEveryMissingParent) {
  // Walked back from the end: the trailing slash, "c", "b" and the doubled slash (skipped to its
  // first "/") each give a prefix to create, ending at root_, which exists. The trailing-slash
  // prefix then meets EEXIST, which counts as success.
  const std::string deep = root_ + "/a//b/c/";
  EXPECT_FALSE(makeDirs(deep, 0700));
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(modeOf(root_ + d), 0700u) << d;
  // Now the whole path exists: the first stat succeeds and nothing is created.
  EXPECT_FALSE(makeDirs(deep, 0700));
  writeAll(root_ + "/file", "");
  // The prefixes ".../file/x/y" and ".../file/x" fail with ENOTDIR and are counted as missing;
  // then ".../file" stats as a plain file, and that prefix is named.
  EXPECT_EQ(makeDirs(root_ + "/file/x/y", 0700).text, "mkdir " + root_ + "/file: not a directory");
}

TEST_F(FilesTest, MakeDirsOfAVeryDeepPathFailsWithoutCreatingAnything) {
  std::string deep = root_;
  // 60000 "/a" components add 120000 characters, so stat fails with ENAMETOOLONG. That error is
  // not counted as missing, so makeDirs returns before any mkdir.
  for (int i = 0; i < 60000; ++i) deep += "/a";
  Error e = makeDirs(deep, 0700);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.text.ends_with(": file name too long")) << e.text.substr(0, 100);
  EXPECT_TRUE(entries().empty());
}

}  // namespace
