// What build is running: its operating system, architecture and installer kind, which name the
// package it wants from a release.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tray_base::updater {

struct Target {
  std::string os;           // "linux", "darwin" or "windows"
  std::string arch;         // "x86", "x86_64", "arm" or "aarch64"
  std::string bundle_type;  // "nsis", "msi", "deb", "rpm", "appimage" or "unknown"
};

// The installer kind recorded in the executable as three capital letters ("NSS" for NSIS).
std::string bundle_type_from_marker(std::string_view marker);

// Fails with the updater's texts for an operating system or architecture it cannot serve.
std::expected<Target, std::string> make_target(std::string_view os, std::string_view arch,
                                               std::string_view installer_marker);

// The target this executable was compiled for.
std::expected<Target, std::string> running_target(std::string_view installer_marker);

// The keys of the manifest's "platforms" object to look for, best first:
// "windows-x86_64-nsis", then "windows-x86_64".
std::vector<std::string> platform_keys(const Target& target);

}  // namespace quillmere::tray_base::updater
