#include <filesystem>
#include <optional>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

struct DownloadState {
  std::weak_ptr<WebViewWindow> window;
  std::string url;
  std::optional<std::filesystem::path> destination;
  bool refused = false;
  bool failed = false;
};

// The live window a download belongs to, or null once it is gone.
std::shared_ptr<WebViewWindow> live_window(const DownloadState& state) {
  auto window = state.window.lock();
  return window && window->native().web_view ? window : nullptr;
}

// The engine's suggestion: the file name it offers, in the user's Downloads folder.
std::filesystem::path suggested_destination(const char* suggested_filename) {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = downloads ? downloads : g_get_tmp_dir();
  std::filesystem::path name =
      std::filesystem::path(suggested_filename ? suggested_filename : "").filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  return folder / name;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  auto window = live_window(state);
  DownloadRequested request{state.url, suggested_destination(suggested_filename)};
  if (!window || !window->ask_download(request)) {
    state.refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  state.destination = request.destination;
  // Without leave the engine fails a download whose destination exists, a reserved one included.
  webkit_download_set_allow_overwrite(download, request.destination_reserved);
  webkit_download_set_destination(download, request.destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

// Also comes after "failed".
void on_finished(WebKitDownload*, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  if (state.refused) return;  // a refused request never became a download
  if (auto window = live_window(state)) {
    window->report_download_finished({state.url, state.destination, !state.failed});
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& window = *static_cast<WebViewWindow*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto* state = new DownloadState;
  state->window = window.weak_self();
  state->url = uri ? uri : "";
  // The state lives as long as the download object does.
  g_object_set_data_full(G_OBJECT(download), "quillmere-download", state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void watch_downloads(WebViewWindow& window) {
  g_signal_connect(window.native().context, "download-started", G_CALLBACK(on_download_started),
                   &window);
}

}  // namespace quillmere::shell::gtk
