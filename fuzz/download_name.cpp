// The download-name rule on a proposed name and a download URL from the page. The path chosen
// must be a plain entry directly inside the Downloads folder that can be created there.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "shell_base/downloads.hpp"

using namespace quillmere;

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

  const auto chosen = download_destination(proposed, url, folder);
  if (chosen.parent_path() != folder) std::abort();
  const std::string name = chosen.filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    std::abort();
  }
  // Every numbered name is never taken here, so the chosen one must be free and creatable.
  const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  ::close(fd);
  std::filesystem::remove(chosen);
  return 0;
}
