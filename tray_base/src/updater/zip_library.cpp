#include "zip_library.hpp"

#ifndef _WIN32
#include <dlfcn.h>

#include <mutex>
#endif

namespace quillmere::tray_base::updater {

#ifdef _WIN32

std::expected<const ZipLibrary*, std::string> zip_library() {
  static const ZipLibrary linked{
      .error_init = &::zip_error_init,
      .error_fini = &::zip_error_fini,
      .error_strerror = &::zip_error_strerror,
      .source_buffer_create = &::zip_source_buffer_create,
      .source_free = &::zip_source_free,
      .open_from_source = &::zip_open_from_source,
      .discard = &::zip_discard,
      .archive_strerror = &::zip_strerror,
      .get_num_entries = &::zip_get_num_entries,
      .get_name = &::zip_get_name,
      .stat_index = &::zip_stat_index,
      .file_open_index = &::zip_fopen_index,
      .file_read = &::zip_fread,
      .file_close = &::zip_fclose,
      .file_strerror = &::zip_file_strerror,
  };
  return &linked;
}

#else

namespace {

template <typename F>
bool bind(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

}  // namespace

// Only an update that comes as a ZIP archive needs libzip: linked into the program, it and the
// libcrypto it brings cost every start 2-3 ms of loading.
std::expected<const ZipLibrary*, std::string> zip_library() {
  static std::once_flag once;
  static ZipLibrary zip{};
  static const ZipLibrary* loaded = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    void* library = ::dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    const bool all = library != nullptr && bind(library, "zip_error_init", zip.error_init) &&
                     bind(library, "zip_error_fini", zip.error_fini) &&
                     bind(library, "zip_error_strerror", zip.error_strerror) &&
                     bind(library, "zip_source_buffer_create", zip.source_buffer_create) &&
                     bind(library, "zip_source_free", zip.source_free) &&
                     bind(library, "zip_open_from_source", zip.open_from_source) &&
                     bind(library, "zip_discard", zip.discard) &&
                     bind(library, "zip_strerror", zip.archive_strerror) &&
                     bind(library, "zip_get_num_entries", zip.get_num_entries) &&
                     bind(library, "zip_get_name", zip.get_name) &&
                     bind(library, "zip_stat_index", zip.stat_index) &&
                     bind(library, "zip_fopen_index", zip.file_open_index) &&
                     bind(library, "zip_fread", zip.file_read) &&
                     bind(library, "zip_fclose", zip.file_close) &&
                     bind(library, "zip_file_strerror", zip.file_strerror);
    if (!all) {
      const char* text = ::dlerror();
      failure = std::string("libzip could not be loaded: ") + (text ? text : "unknown reason");
      return;
    }
    loaded = &zip;
  });
  if (!loaded) return std::unexpected(failure);
  return loaded;
}

#endif

}  // namespace quillmere::tray_base::updater
