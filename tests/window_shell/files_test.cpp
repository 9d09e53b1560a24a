/*
 * Runs the file helpers on real files in temporary folders and judges them by what is left on
 * disk: contents, permission bits, leftover temporary files and error texts. The replacement test
 * also compares a log of fsync and rename calls with the exact expected sequence. Taking that log
 * empties it, so it is taken before the call under test, to drop earlier entries, and again after
 * it.
 */
#include "window_shell/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../support/sync_log.hpp"
#include "../support/test_context.hpp"

namespace quillmere::shell {
namespace {

namespace fs = std::filesystem;
using fs::perms;

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A path that
// stat cannot reach gives 0, which no test here expects.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::sync_log::take(); }
  testing::TempDir dir;
  // Initialised from dir, so it must stay declared after it.
  const fs::path file = dir.path() / "settings.json";
};

// The mode is the one asked for, whatever the umask and the mode of a file left from before; the
// bytes reach the disk before the rename, and the rename before the call returns.
TEST_F(ReplaceFileTest, TheNewFileHasItsModeAndIsOnTheDiskBeforeItReplacesTheOld) {
  struct Case {
    mode_t umask;
    perms mode;
    mode_t expected;
  };
  // Under umask 077 a plain open asking for 0644 would yield 0600, so the second case passes only
  // if the umask is overridden. Umask 0 shows that 0600 does not come from the umask.
  const std::vector<Case> cases = {
      {0, perms::owner_read | perms::owner_write, 0600},
      {077, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, 0644},
      {022, perms::owner_read | perms::owner_write, 0600},
  };
  for (const auto& c : cases) {
    const mode_t old = ::umask(c.umask);
    std::ofstream(file) << "the old, longer text";
    ::chmod(file.c_str(), 0666);
    // Longer than "new", so bytes kept by a write without truncation would show in the result.
    std::ofstream(file.string() + ".tmp") << "left from a crash";
    ::chmod((file.string() + ".tmp").c_str(), 0666);
    testing::sync_log::take();
    // The umask belongs to the whole process, so it is put back before the ASSERT, which leaves
    // the test on failure.
    const auto done = replace_file(file, "new", c.mode);
    ::umask(old);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(testing::read_text(file), "new");
    EXPECT_EQ(mode_of(file), c.expected) << c.expected;
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    // The last fsync is on the folder, which holds the name that the rename changed.
    const std::vector<std::string> expected = {"fsync " + file.string() + ".tmp",
                                               "rename " + file.string() + ".tmp " + file.string(),
                                               "fsync " + dir.path().string()};
    EXPECT_EQ(testing::sync_log::take(), expected);
  }

  // A temporary file of the caller's naming.
  const fs::path tmp = dir.path() / "settings.tmp.42";
  ASSERT_TRUE(replace_file(file, "newer", perms::owner_read | perms::owner_write, tmp));
  EXPECT_EQ(testing::read_text(file), "newer");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(ReplaceFileTest, AFailedReplacementLeavesTheOldFile) {
  std::ofstream(file) << "old";

  // The temporary file cannot be made.
  fs::create_directories(file.string() + ".tmp/x");
  auto failed = replace_file(file, "new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "write tmp: " + file.string() + ".tmp: Is a directory");
  EXPECT_EQ(testing::read_text(file), "old");
  fs::remove_all(file.string() + ".tmp");

  // The rename fails: the written temporary file is left for the caller.
  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder / "x");
  failed = replace_file(folder, "new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "rename: " + folder.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(folder / "x"));
  EXPECT_EQ(testing::read_text(folder.string() + ".tmp"), "new");
}

TEST(FilesTest, ReadFileGivesTheBytesOrTheSystemsReason) {
  testing::TempDir dir;
  // The explicit length 4 keeps the bytes after the NUL; without it the string would end at "a".
  const std::string bytes("a\0b\xff", 4);
  std::ofstream(dir.path() / "f", std::ios::binary) << bytes;
  EXPECT_EQ(read_file(dir.path() / "f"), bytes);
  EXPECT_EQ(read_file(dir.path() / "missing").error(),
            "read: " + (dir.path() / "missing").string() + ": No such file or directory");
  EXPECT_EQ(read_file(dir.path()).error(), "read: " + dir.path().string() + ": Is a directory");
}

TEST(FilesTest, APrivateTemporaryFolderIsNewAndTheUsersAlone) {
  const auto first = make_private_temp_dir("quillmere-test-");
  const auto second = make_private_temp_dir("quillmere-test-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->filename().string().starts_with("quillmere-test-"));
  EXPECT_EQ(mode_of(*first), 0700u);
  fs::remove(*first);
  fs::remove(*second);
}

TEST(FilesTest, ANewFileIsCreatedOnlyWhereNothingIs) {
  testing::TempDir dir;
  EXPECT_EQ(create_new_file(dir.path() / "a"), NewFile::Created);
  EXPECT_EQ(create_new_file(dir.path() / "a"), NewFile::Exists);
  // The link itself occupies the path although its target does not exist, so creation must neither
  // succeed nor follow it to make "nowhere".
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_EQ(create_new_file(dir.path() / "dangling"), NewFile::Exists);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(create_new_file(dir.path() / "missing" / "a"), NewFile::Failed);
}

TEST(FilesTest, AProcessIsGoneOnlyWhenNothingHasItsId) {
  EXPECT_FALSE(process_gone(current_process_id()));
  // An ordinary user may not signal process 1, yet it exists: lack of permission must not count as
  // gone.
  EXPECT_FALSE(process_gone(1));
  EXPECT_TRUE(process_gone(999999999));
}

}  // namespace
}  // namespace quillmere::shell
