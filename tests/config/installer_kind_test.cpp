#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../support/temp_dir.hpp"
#include "quillmere/config.hpp"

namespace quillmere::config {
namespace {

namespace fs = std::filesystem;

// Set when this test binary runs as a patched copy of itself.
constexpr const char* kExpectedKindVar = "QUILLMERE_EXPECTED_INSTALLER_KIND";

// Put together at run time: a whole marker written here would sit in this executable's data
// beside the real one, and the patch would rightly refuse a file holding two.
std::string marker_with(std::string_view kind) {
  std::string marker = "__QMERE_BUNDLE_TYPE_VAR";
  marker += '_';
  marker += kind;
  return marker;
}

std::string framed(std::string_view kind) {
  std::string text = "head";
  text += marker_with(kind);
  text += "tail";
  return text;
}

int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

int patch(const fs::path& file, const std::string& kind) {
  return run(quoted(QUILLMERE_PATCH_INSTALLER_KIND) + " " + quoted(file) + " " + kind);
}

TEST(InstallerKindTest, ContextCarriesTheLettersInTheExecutable) {
  const char* expected = std::getenv(kExpectedKindVar);
  EXPECT_EQ(make_context().installer_kind, expected ? expected : "UNK");
}

TEST(InstallerKindTest, PackagingPatchReachesTheRunningProgram) {
  if (std::getenv(kExpectedKindVar)) GTEST_SKIP() << "running as the patched copy";
  testing::TempDir dir;
  const fs::path copy = dir.path() / "patched";
  fs::copy_file("/proc/self/exe", copy);
  ASSERT_EQ(patch(copy, "NSS"), 0);
  EXPECT_EQ(run(std::string(kExpectedKindVar) + "=NSS " + quoted(copy) +
                " --gtest_filter=InstallerKindTest.ContextCarriesTheLettersInTheExecutable"),
            0);
}

TEST(InstallerKindTest, PatchRefusesABadKindAndAMissingOrDoubledMarker) {
  if (std::getenv(kExpectedKindVar)) GTEST_SKIP();
  testing::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  const std::string marker = marker_with("UNK");
  const fs::path once = write("once", framed("UNK"));
  EXPECT_NE(patch(once, "nss"), 0);
  EXPECT_NE(patch(once, "NSIS"), 0);
  EXPECT_NE(patch(write("none", "no marker here"), "NSS"), 0);
  EXPECT_NE(patch(write("twice", marker + "--" + marker), "NSS"), 0);

  ASSERT_EQ(patch(once, "NSS"), 0);
  std::ifstream in(once, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), framed("NSS"));
}

}  // namespace
}  // namespace quillmere::config
