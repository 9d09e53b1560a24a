// Both writers of the data folder on a file system of its own that fills up and turns read-only:
// a failed write leaves the last whole file and nothing beside it, a sign-out still drops the saved
// session where it can, and the next save after the disk is back writes. Mounting needs root;
// elsewhere the tests skip.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session_fixture.hpp"
#include "tray_base/settings.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

class DiskFaultTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    fs::create_directories(data());
    if (::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(data().c_str(), MNT_DETACH);
    SessionTest::TearDown();
  }

  // Writes until the file system has no page left.
  void fill() {
    std::FILE* filler = std::fopen((data() / "filler").c_str(), "ab");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  void remount(unsigned long flags) {
    ASSERT_EQ(::mount("tmpfs", data().c_str(), "tmpfs", MS_REMOUNT | flags, "size=64k"), 0)
        << std::strerror(errno);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(data())) {
      out.push_back(entry.path().filename().string());
    }
    std::ranges::sort(out);
    return out;
  }

  bool mounted_ = false;
};

TEST_F(DiskFaultTest, AFullOrReadOnlyDiskKeepsTheLastWholeFilesAndTheNextSaveWrites) {
  const fs::path settings_file = data() / "settings.json";
  tray_base::PersistedSettings settings;
  const std::vector first = {stored(kWebAuth, "first", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, first));
  ASSERT_TRUE(tray_base::save_settings(settings_file, settings));

  const std::vector second = {stored(kWebAuth, "second", "." + kServiceDomain)};
  settings.start_minimised = true;
  struct Fault {
    const char* what;
    std::function<void()> inject, mend;
    std::string reason;
  };
  const Fault faults[] = {
      {"full", [&] { fill(); }, [&] { fs::remove(data() / "filler"); }, std::strerror(ENOSPC)},
      {"read-only", [&] { remount(MS_RDONLY); }, [&] { remount(0); }, std::strerror(EROFS)},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    const std::string cookies_before = file_bytes(file());
    const std::string settings_before = file_bytes(settings_file);
    const std::vector<std::string> expected =
        fault.what == std::string("full")
            ? std::vector<std::string>{"cookies.json", "filler", "settings.json"}
            : std::vector<std::string>{"cookies.json", "settings.json"};
    fault.inject();
    EXPECT_EQ(store_cookies(*app, second).error(), "write tmp: " + fault.reason);
    EXPECT_EQ(names(), expected) << "no temporary file is left behind";
    const auto saved = tray_base::save_settings(settings_file, settings);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("write tmp: ")) << saved.error();
    EXPECT_TRUE(saved.error().ends_with(fault.reason)) << saved.error();
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(file_bytes(file()), cookies_before);
    EXPECT_EQ(file_bytes(settings_file), settings_before);

    // A sign-out that cannot write "[]" beside the file still leaves no saved session where the
    // file can be written or removed.
    const auto reset = reset_stored_cookies(*app);
    if (fault.what == std::string("full")) {
      EXPECT_TRUE(reset);
      EXPECT_FALSE(on_disk());
    } else {
      EXPECT_EQ(reset.error(), "write cookies.json: " + fault.reason);
      EXPECT_EQ(file_bytes(file()), cookies_before);
    }

    fault.mend();
    ASSERT_TRUE(store_cookies(*app, second)) << "the failed write is tried again";
    EXPECT_EQ(on_disk(), second);
    ASSERT_TRUE(tray_base::save_settings(settings_file, settings));
    EXPECT_NE(file_bytes(settings_file), settings_before);
    // Back to the first state for the next fault.
    ASSERT_TRUE(store_cookies(*app, first));
    tray_base::PersistedSettings defaults;
    ASSERT_TRUE(tray_base::save_settings(settings_file, defaults));
  }
}

TEST_F(DiskFaultTest, ASignOutWhoseRenameFailsStillLeavesNoSavedSession) {
  ASSERT_TRUE(store_cookies(*app, {stored(kWebAuth, "token", "." + kServiceDomain)}));
  // A file that is a mount point can be written but neither replaced nor removed.
  ASSERT_EQ(::mount(file().c_str(), file().c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  const auto reset = reset_stored_cookies(*app);
  const std::string after = file_bytes(file());
  ::umount2(file().c_str(), MNT_DETACH);
  EXPECT_TRUE(reset) << reset.error();
  EXPECT_EQ(after, "[]");
  EXPECT_EQ(names(), std::vector<std::string>{"cookies.json"}) << "no temporary file is left";
}

}  // namespace
}  // namespace quillmere::testing
