#include "tray_base/updater/package.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>

#include "window_shell/files.hpp"
#include "window_shell/log.hpp"
#include "window_shell/text.hpp"
#include "zip_library.hpp"

namespace quillmere::tray_base::updater {

namespace {

constexpr std::array<std::uint8_t, 8> kCompoundDocument = {0xD0, 0xCF, 0x11, 0xE0,
                                                           0xA1, 0xB1, 0x1A, 0xE1};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return starts_with(
      bytes, std::span(reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size()));
}

// The suffix must be given in lower case, because only the characters of the name are lowered.
// "Setup.EXE" matches ".exe".
bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                    [](char lower, char c) { return shell::ascii_lower(c) == lower; });
}

struct ArchiveCloser {
  const ZipLibrary* zip;
  void operator()(zip_t* archive) const { zip->discard(archive); }
};
struct EntryCloser {
  const ZipLibrary* zip;
  void operator()(zip_file_t* file) const { zip->file_close(file); }
};

std::string zip_failure(const ZipLibrary& zip, zip_error_t* error) {
  std::string text = "update archive: ";
  text += zip.error_strerror(error);
  zip.error_fini(error);
  return text;
}

std::expected<InstallerPackage, std::string> unzip_installer(std::span<const std::uint8_t> bytes) {
  const auto library = zip_library();
  if (!library) return std::unexpected("update archive: " + library.error());
  const ZipLibrary& zip = **library;

  zip_error_t error;
  zip.error_init(&error);
  zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return std::unexpected(zip_failure(zip, &error));
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip.open_from_source(source, ZIP_RDONLY, &error),
                                                ArchiveCloser{&zip});
  if (!archive) {
    zip.source_free(source);
    return std::unexpected(zip_failure(zip, &error));
  }
  zip.error_fini(&error);

  const zip_int64_t count = zip.get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip.get_name(archive.get(), index, 0);
    if (!raw_name) continue;
    const std::string_view name = raw_name;
    PackageKind kind;
    if (ends_with_nocase(name, ".exe")) {
      kind = PackageKind::Nsis;
    } else if (ends_with_nocase(name, ".msi")) {
      kind = PackageKind::Msi;
    } else {
      continue;
    }
    zip_stat_t stat;
    if (zip.stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected("update archive: " + std::string(zip.archive_strerror(archive.get())));
    }
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip.file_open_index(archive.get(), index, 0),
                                                   EntryCloser{&zip});
    if (!entry) {
      return std::unexpected("update archive: " + std::string(zip.archive_strerror(archive.get())));
    }
    InstallerPackage package{kind, std::vector<std::uint8_t>(stat.size)};
    const zip_int64_t read = zip.file_read(entry.get(), package.bytes.data(), stat.size);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
      return std::unexpected("update archive: " + std::string(name) + ": " +
                             zip.file_strerror(entry.get()));
    }
    return package;
  }
  return std::unexpected(std::string("the update archive holds no .exe or .msi installer"));
}

}  // namespace

std::expected<InstallerPackage, std::string> read_package(std::span<const std::uint8_t> bytes,
                                                          std::string_view os) {
  if (starts_with(bytes, "PK")) return unzip_installer(bytes);
  const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  if (starts_with(bytes, "MZ")) return InstallerPackage{PackageKind::Nsis, copy};
  if (starts_with(bytes, kCompoundDocument)) return InstallerPackage{PackageKind::Msi, copy};
  // Elsewhere a package of no known form, such as a Linux one, is passed on as Other. On Windows
  // there would be no way to run it, so it is refused.
  if (os == "windows") {
    return std::unexpected(std::string(
        "the update package is neither a ZIP archive, an installer executable nor a Windows "
        "Installer package"));
  }
  return InstallerPackage{PackageKind::Other, copy};
}

std::string installer_file_name(PackageKind kind, std::string_view download_url) {
  if (kind == PackageKind::Nsis) return "update.exe";
  if (kind == PackageKind::Msi) return "update.msi";
  // The query and fragment go first, since they may contain slashes of their own. A path ending in
  // "My%20App_1.0.deb?x=a/b" gives "My_20App_1.0.deb", with the percent sign replaced. Without a
  // slash, rfind returns npos, and adding one wraps to 0, which keeps the whole text.
  std::string_view path = download_url.substr(0, download_url.find_first_of("?#"));
  path = path.substr(path.rfind('/') + 1);
  std::string name;
  for (const char c : path) {
    const bool safe =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+';
    name += safe ? c : '_';
  }
  // A name of dots alone would mean this folder or its parent.
  if (name.find_first_not_of('.') == std::string::npos) return "update";
  return name;
}

std::expected<std::filesystem::path, std::string> write_installer(const InstallerPackage& package,
                                                                  std::string_view file_name) {
  auto dir = shell::make_private_temp_dir("quillmere-update-");
  if (!dir) {
    log_error("updater", "temporary folder", dir.error());
    return std::unexpected(std::string("Failed to determine updater package extract path."));
  }
  const auto path = *dir / std::string(file_name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.bytes.data()),
            static_cast<std::streamsize>(package.bytes.size()));
  // Closing flushes what is still buffered, so it comes before the test. A failed open, write or
  // flush all leave the stream in a failed state, and one check covers them.
  out.close();
  if (!out) {
    std::error_code ignored;
    // The folder was made for this file alone and goes with it. The error-code form does not throw
    // when the removal fails, so the write error is still the one reported. On success the folder
    // stays, and removing it is left to the caller.
    std::filesystem::remove_all(*dir, ignored);
    return std::unexpected("write installer: " + path.string() + ": could not write the file");
  }
  return path;
}

}  // namespace quillmere::tray_base::updater
