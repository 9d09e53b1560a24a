// The download-name rule on a proposed name and a download URL from the page. The path chosen
// must be a plain entry directly inside the Downloads folder, reserved for it as an empty file, and
// a second download of the same name must not land on the first.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "shell_base/downloads.hpp"

using namespace quillmere;

namespace {

// A plain entry directly inside `folder`; when reserved, an empty file made for this download.
void check_chosen(const DownloadDestination& chosen, const std::filesystem::path& folder) {
  if (chosen.path.parent_path() != folder) std::abort();
  const std::string name = chosen.path.filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    std::abort();
  }
  if (!chosen.reserved) return;  // the engine fails such a download rather than write over a file
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(chosen.path, ec)) ||
      std::filesystem::file_size(chosen.path, ec) != 0 || ec) {
    std::abort();
  }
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
  check_chosen(first, folder);
  const auto second = download_destination(proposed, url, folder, shell::kPosixFileNameRules);
  check_chosen(second, folder);
  if (first.reserved && second.reserved && first.path == second.path) std::abort();
  if (first.reserved) std::filesystem::remove(first.path);
  if (second.reserved) std::filesystem::remove(second.path);
  return 0;
}
