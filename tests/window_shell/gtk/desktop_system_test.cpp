// Files and installers handed to the desktop's default application, found by GIO the real way:
// a desktop entry and mimeapps.list in the test's own XDG folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "../../support/sync_log.hpp"
#include "../../support/test_context.hpp"
#include "desktop_platform.hpp"
#include "launch_at_login.hpp"

namespace quillmere::shell::gtk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class DesktopSystemTest : public ::testing::Test {
 protected:
  // GIO reads the XDG folders once per process: they are set before its first use.
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    setenv("XDG_DATA_HOME", (folder_->path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), 1);
    // The stand-in package handler notes how many arguments it got, and each one.
    const fs::path handler = folder_->path() / "handler";
    write(handler, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" +
                       (folder_->path() / "handled").string() + "\"\n");
    fs::permissions(handler, fs::perms::owner_all);
    write(folder_->path() / "data" / "applications" / "test-installer.desktop",
          "[Desktop Entry]\nType=Application\nName=Test Installer\nExec=" + handler.string() +
              " %f\nMimeType=application/vnd.debian.binary-package;\n");
    write(folder_->path() / "config" / "mimeapps.list",
          "[Default Applications]\napplication/vnd.debian.binary-package=test-installer.desktop\n");
  }
  static void TearDownTestSuite() { delete folder_; }

  // What the handler has noted so far, once it has noted `lines` lines.
  static std::string handled(std::size_t lines) {
    const fs::path log = folder_->path() / "handled";
    for (int i = 0; i < 300; ++i) {
      const std::string text = testing::read_text(log);
      if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(lines)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return testing::read_text(log);
  }

  static TempDir* folder_;
  TempDir dir_;
  DesktopPlatform platform_;
};

TempDir* DesktopSystemTest::folder_ = nullptr;

TEST_F(DesktopSystemTest, AFileAndAnInstallerGoToTheDefaultApplicationForTheirType) {
  const fs::path package = dir_.path() / "quillmere 2.0.7; echo x.deb";
  write(package, "!<arch>\n");
  ASSERT_TRUE(platform_.open_file(package));
  EXPECT_EQ(handled(2), "1\n" + package.string() + "\n");

  // A Linux package carries no command of its own: the desktop's handler installs it.
  ASSERT_TRUE(platform_.start_installer({package, "ignored.exe", "/S"}));
  EXPECT_EQ(handled(4), "1\n" + package.string() + "\n1\n" + package.string() + "\n");
}

TEST_F(DesktopSystemTest, AFileThatCannotBeOpenedIsAFailure) {
  EXPECT_FALSE(platform_.open_file(dir_.path() / "missing.deb"));
  EXPECT_FALSE(platform_.start_installer({dir_.path() / "missing.deb", "", ""}));
}

// The autostart entry is replaced whole, readable by all as desktop entries are, and on the disk
// before it is renamed into place.
TEST(AutostartEntryTest, TheEntryIsWrittenWholeAndSyncedToTheDisk) {
  TempDir dir;
  const fs::path entry = dir.path() / "autostart" / "com.example.test.desktop";
  fs::create_directories(entry.parent_path());
  write(entry, "an older entry");
  const mode_t old = ::umask(077);
  testing::sync_log::take();
  const auto written = write_autostart_entry(entry, "Test", "/opt/my apps/test");
  ::umask(old);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(testing::read_text(entry),
            "[Desktop Entry]\nType=Application\nName=Test\nExec=\"/opt/my apps/test\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const std::vector<std::string> expected = {"fsync " + entry.string() + ".tmp",
                                             "rename " + entry.string() + ".tmp " + entry.string(),
                                             "fsync " + entry.parent_path().string()};
  EXPECT_EQ(testing::sync_log::take(), expected);

  // A folder in the way fails the write and leaves no temporary file behind.
  fs::remove(entry);
  fs::create_directories(entry / "x");
  const auto refused = write_autostart_entry(entry, "Test", "/opt/test");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "rename: " + entry.string());
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
}

}  // namespace
}  // namespace quillmere::shell::gtk
