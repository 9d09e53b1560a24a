// The downloaded update package: what it is, and the installer file it yields on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tray_base::updater {

enum class PackageKind {
  Nsis,  // an installer executable ("MZ")
  Msi,   // a Windows Installer package (a compound document)
  Other  // any other file, for a platform whose desktop knows what to do with it
};

struct InstallerPackage {
  PackageKind kind;
  std::vector<std::uint8_t> bytes;
};

// Recognises the package by its first bytes. A ZIP archive is opened and its first entry named
// "*.exe" or "*.msi" (in any case) is the installer. On "windows" only an installer will do;
// elsewhere an unrecognised file is kept as it is.
std::expected<InstallerPackage, std::string> read_package(std::span<const std::uint8_t> bytes,
                                                          std::string_view os);

// The name the installer is saved under: "update.exe", "update.msi", or for any other file the
// last path segment of the URL it came from, made safe ("update" if nothing is left).
std::string installer_file_name(PackageKind kind, std::string_view download_url);

// Writes the installer into a fresh folder that only this user can enter, so that nobody can
// swap the file between its check and its start. Returns the file's path.
std::expected<std::filesystem::path, std::string> write_installer(const InstallerPackage& package,
                                                                  std::string_view file_name);

}  // namespace quillmere::tray_base::updater
