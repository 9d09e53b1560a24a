// The desktop's services: files go to the default application for their type as GIO finds it
// (the desktop entries and mimeapps.list of the XDG folders), HTTP goes through libcurl.
#include <gio/gio.h>

#include "desktop_platform.hpp"
#include "window_shell/curl_http.hpp"

namespace quillmere::shell::gtk {

std::shared_ptr<HttpClient> DesktopPlatform::http_client() {
  static const std::shared_ptr<HttpClient> client = make_curl_http_client();
  return client;
}

Status DesktopPlatform::open_file(const std::filesystem::path& file) {
  g_autoptr(GFile) location = g_file_new_for_path(file.c_str());
  g_autofree char* uri = g_file_get_uri(location);
  g_autoptr(GError) error = nullptr;
  // Synchronous, without the main loop: the installer is also started after clean_up().
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    return fail(error ? std::string(error->message) : std::string("could not be opened"));
  }
  return ok();
}

Status DesktopPlatform::start_installer(const InstallerLaunch& installer) {
  // A Linux package carries no command line: what installs it is the desktop's choice.
  return open_file(installer.package);
}

const FileNameRules& DesktopPlatform::file_name_rules() const {
  return kPosixFileNameRules;
}

}  // namespace quillmere::shell::gtk
