// The download-name rule on a proposed name and a download URL from the page. The path chosen
// must be a plain entry directly inside the Downloads folder that can be created there, and a
// second download of the same name must not land on the first.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "shell_base/downloads.hpp"

using namespace quillmere;

namespace {

// A plain entry directly inside `folder`, free, and creatable: left created.
void check_free(const std::filesystem::path& chosen, const std::filesystem::path& folder) {
  if (chosen.parent_path() != folder) std::abort();
  const std::string name = chosen.filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    std::abort();
  }
  // Every numbered name is never taken here, so the chosen one must be free.
  const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input: the proposed destination, a NUL, then the URL.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string proposed(input.substr(0, nul));
  const std::string url(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  static const std::filesystem::path folder = [] {
    auto dir = fuzz::scratch_dir() / "Downloads";
    std::filesystem::create_directories(dir);
    // Names the corpus proposes, already there, so the numbering runs too.
    for (const char* name : {"download", "Report.pdf", "Report (1).pdf", "a.b.c", "Notes"}) {
      fuzz::write_file(dir / name, "");
    }
    std::filesystem::create_directory(dir / "folder.zip");
    return dir;
  }();

  // The same download twice: the second must not land on the first, which is still there.
  const auto first = download_destination(proposed, url, folder, shell::kPosixFileNameRules);
  check_free(first, folder);
  const auto second = download_destination(proposed, url, folder, shell::kPosixFileNameRules);
  check_free(second, folder);
  std::filesystem::remove(first);
  std::filesystem::remove(second);
  return 0;
}
