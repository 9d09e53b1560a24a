// The libzip functions the updater unpacks a ZIP package with.
#pragma once

#include <zip.h>

#include <expected>
#include <string>

namespace quillmere::tray_base::updater {

struct ZipLibrary {
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_discard) discard;
  decltype(&::zip_strerror) archive_strerror;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_fopen_index) file_open_index;
  decltype(&::zip_fread) file_read;
  decltype(&::zip_fclose) file_close;
  decltype(&::zip_file_strerror) file_strerror;
};

// On Linux libzip is loaded by the first call and kept for the run; the error names the loader's
// reason when it cannot be. Windows links it.
std::expected<const ZipLibrary*, std::string> zip_library();

}  // namespace quillmere::tray_base::updater
