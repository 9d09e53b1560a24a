#include "window_shell/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include "../support/test_context.hpp"

namespace quillmere::shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The process umask, set for one test and put back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Whatever the umask says: a new folder is 0700, a looser one loses the group's and others' bits
// (never the owner's), and its parents keep the umask's mode.
TEST(PrivateFilesTest, TheFolderIsTheUsersAlone) {
  const Umask open_to_all(0);
  testing::TempDir dir;
  struct Case {
    std::optional<mode_t> before;
    mode_t after;
  };
  const std::vector<Case> cases = {{std::nullopt, 0700}, {0755, 0700}, {0777, 0700},
                                   {0500, 0500},         {0711, 0700}, {0700, 0700}};
  for (const auto& c : cases) {
    const fs::path folder = dir.path() / "parent" / std::to_string(c.before.value_or(0));
    if (c.before) {
      fs::create_directories(folder);
      ::chmod(folder.c_str(), *c.before);
    }
    EXPECT_TRUE(make_private_dir(folder).has_value()) << folder;
    EXPECT_EQ(mode_of(folder), c.after) << folder;
  }
  EXPECT_EQ(mode_of(dir.path() / "parent"), 0777u);

  // Only a missing folder is made; one that exists is left alone.
  const fs::path loose = dir.path() / "loose";
  fs::create_directory(loose);
  EXPECT_TRUE(make_private_dir_if_missing(loose).has_value());
  EXPECT_EQ(mode_of(loose), 0777u);
  EXPECT_TRUE(make_private_dir_if_missing(dir.path() / "new").has_value());
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);

  std::ofstream(dir.path() / "file") << "x";
  for (auto make : {make_private_dir, make_private_dir_if_missing}) {
    const auto made = make(dir.path() / "file");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "mkdir: " + (dir.path() / "file").string() + ": Not a directory");
  }
}

// A new file and one left from before with another mode (a temporary file after a crash) alike.
TEST(PrivateFilesTest, FilesAreWrittenForTheUserAlone) {
  const Umask open_to_all(0);
  testing::TempDir dir;
  const fs::path left = dir.path() / "left.tmp";
  std::ofstream(left) << "an older, longer text";
  ::chmod(left.c_str(), 0666);
  for (const fs::path& path : {dir.path() / "new.tmp", left}) {
    std::FILE* file = open_private_file(path);
    ASSERT_NE(file, nullptr) << path;
    std::fputs("text", file);
    std::fclose(file);
    EXPECT_EQ(mode_of(path), 0600u) << path;
    EXPECT_EQ(fs::file_size(path), 4u) << path;
  }
  EXPECT_EQ(open_private_file(dir.path() / "missing" / "x"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quillmere::shell
