// Package recognition, ZIP packages and the private folder the installer goes to.
#include "tray_base/updater/package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "test_support.hpp"

namespace quillmere::tray_base::updater {
namespace {

using testing::bytes_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The explicit length keeps the zero byte; without it the string would end there and lose the byte
// after it.
const std::string kExe = std::string("MZ\x90\x00\x03", 5) + " an NSIS installer";
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " an MSI package";

// A ZIP archive in memory holding `entries` (name, bytes) in this order.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  const auto path = dir.path() / "package.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // libzip does not copy the buffer and reads it when the archive is closed. The bytes therefore
    // have to live until zip_close, which they do because `entries` belongs to the caller.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  // The file is complete only once zip_close has written it, and it is read while `dir` still
  // exists.
  return read_file(path);
}

std::string text_of(const InstallerPackage& package) {
  return {package.bytes.begin(), package.bytes.end()};
}

// No file name is passed, so the kind comes from the content, and the bytes have to come back
// unchanged.
TEST(UpdatePackage, RecognisesInstallersByTheirFirstBytes) {
  const auto exe = read_package(bytes_of(kExe), "windows");
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->kind, PackageKind::Nsis);
  EXPECT_EQ(text_of(*exe), kExe);
  const auto msi = read_package(bytes_of(kMsi), "windows");
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(msi->kind, PackageKind::Msi);
  EXPECT_EQ(text_of(*msi), kMsi);

  // Windows wants an installer; other systems hand any file to the desktop.
  const std::string deb = "!<arch>\ndebian-binary";
  EXPECT_FALSE(read_package(bytes_of(deb), "windows"));
  // Empty input is an ordinary refusal, not a special case for the caller.
  EXPECT_FALSE(read_package({}, "windows"));
  const auto other = read_package(bytes_of(deb), "linux");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->kind, PackageKind::Other);
  EXPECT_EQ(text_of(*other), deb);
}

TEST(UpdatePackage, TakesTheInstallerOutOfAZipArchive) {
  // The wanted entry is neither first nor at the top level, and its extension is in capitals. The
  // MSI after it must not be taken instead.
  const auto zipped = zip_of({{"README.txt", "read me"},
                              {"nested/Quillmere_2.0.7_x64-setup.EXE", kExe},
                              {"other.msi", kMsi}});
  const auto exe = read_package(bytes_of(zipped), "windows");
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->kind, PackageKind::Nsis);
  EXPECT_EQ(text_of(*exe), kExe);

  // An archive is opened for Linux as well, rather than handed on as an unknown file.
  const auto msi =
      read_package(bytes_of(zip_of({{"Quillmere_2.0.7_x64_en-US.msi", kMsi}})), "linux");
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(msi->kind, PackageKind::Msi);
  EXPECT_EQ(text_of(*msi), kMsi);

  // Entries are picked by the end of their name: this one holds an installer's bytes but ends in
  // .txt.
  EXPECT_EQ(read_package(bytes_of(zip_of({{"setup.exe.txt", kExe}})), "windows").error(),
            "the update archive holds no .exe or .msi installer");
  // A ZIP keeps its directory at the end, so half a file still starts like an archive but cannot
  // be opened. The error then comes from the archive step.
  const auto truncated = zipped.substr(0, zipped.size() / 2);
  const auto broken = read_package(bytes_of(truncated), "windows");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("update archive: ")) << broken.error();
}

TEST(UpdatePackage, NamesTheSavedFileSafely) {
  // For the two installer kinds the address has no say in the name.
  EXPECT_EQ(installer_file_name(PackageKind::Nsis, "https://r.example/x/setup.bin"), "update.exe");
  EXPECT_EQ(installer_file_name(PackageKind::Msi, "https://r.example/x/a.msi"), "update.msi");
  // The name is the last part of the path without query or fragment. Characters such as "%", ";"
  // and the space become "_", so "q%20m;rm -rf.deb" gives "q_20m_rm_-rf.deb". When nothing usable
  // remains, as with ".." or an empty last part, the name is "update".
  const std::pair<const char*, const char*> others[] = {
      {"https://r.example/dl/quillmere_2.0.7_amd64.deb?token=1#x", "quillmere_2.0.7_amd64.deb"},
      {"https://r.example/dl/q%20m;rm -rf.deb", "q_20m_rm_-rf.deb"},
      {"https://r.example/dl/..", "update"},
      {"https://r.example/", "update"},
  };
  for (const auto& [url, name] : others) {
    EXPECT_EQ(installer_file_name(PackageKind::Other, url), name) << url;
  }
}

TEST(UpdatePackage, WritesTheInstallerIntoAFreshPrivateFolder) {
  const InstallerPackage package{PackageKind::Nsis, {kExe.begin(), kExe.end()}};
  const auto first = write_installer(package, "update.exe");
  const auto second = write_installer(package, "update.exe");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // The same file name twice must give two folders, so one installer cannot overwrite the other.
  EXPECT_NE(first->parent_path(), second->parent_path());
  for (const auto& path : {*first, *second}) {
    EXPECT_EQ(path.filename(), "update.exe");
    EXPECT_EQ(read_file(path), kExe);
    struct stat info {};
    ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    // Only the owner may enter, list or change the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path.parent_path();
    // write_installer leaves the folder in place on success, so the test removes it.
    std::filesystem::remove_all(path.parent_path());
  }

  // A temporary folder that cannot be used.
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may overwrite the storage that getenv pointed to. After
  // that, `old` only tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent/quillmere-test", 1);
  const auto failed = write_installer(package, "update.exe");
  // Restored before the assertions, since a failed ASSERT would leave the test with TMPDIR still
  // pointing nowhere.
  old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to determine updater package extract path.");
}

}  // namespace
}  // namespace quillmere::tray_base::updater
