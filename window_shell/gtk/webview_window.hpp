// One GTK toplevel window holding one WebKit web view. The object may outlive its widget: once the
// widget is destroyed every request fails with "window destroyed" and no toolkit object is left
// referenced. The other files of the backend wire the web view's signals to the methods below.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>

#include "desktop_platform.hpp"
#include "window_shell/window.hpp"

namespace quillmere::shell::gtk {

// The toolkit objects behind a window; all null once the widget is destroyed.
struct NativeParts {
  GtkWidget* window = nullptr;                  // owned by GTK's list of toplevels
  WebKitWebView* web_view = nullptr;            // owned by `window`
  WebKitWebContext* context = nullptr;          // a reference of ours
  WebKitUserContentManager* content = nullptr;  // a reference of ours
  GtkCssProvider* background = nullptr;         // a reference of ours, made on first use
  GdkEvent* last_press = nullptr;               // a copy of the web view's last button press
  GtkWidget* find_bar = nullptr;                // a revealer over the page, owned by `window`
  GtkWidget* find_entry = nullptr;              // the find bar's field
};

class WebViewWindow final : public Window, public std::enable_shared_from_this<WebViewWindow> {
  struct Key {};

 public:
  // Main thread: builds the window and its web view and starts loading `options.url`.
  static std::expected<std::shared_ptr<WebViewWindow>, std::string> create(
      DesktopPlatform& platform, const WebViewWindowOptions& options);

  WebViewWindow(Key, DesktopPlatform& platform, const WebViewWindowOptions& options);
  ~WebViewWindow() override;

  const std::string& label() const override { return label_; }
  std::string title() const override { return title_; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  std::expected<bool, std::string> is_maximized() override;
  std::expected<bool, std::string> is_minimized() override;
  std::expected<bool, std::string> is_visible() override;
  Status set_focus() override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status set_shadow(bool on) override;
  Status set_background_color(Rgba color) override;
  Status set_opacity(std::uint8_t alpha) override;
  Status destroy() override;
  std::expected<WindowBounds, std::string> normal_bounds() override;
  Status set_normal_bounds(const WindowBounds& bounds) override;
  std::expected<std::vector<MonitorArea>, std::string> monitors() override;
  void* native_handle() override;
  Status eval(const std::string& script, std::function<void(Status)> done) override;
  Status navigate(const std::string& url) override;
  std::string url() override;
  Status go_back() override;
  Status show_find_bar() override;
  Status print_page() override;
  Status set_zoom(double level) override;
  std::expected<double, std::string> zoom() override;
  Status set_fullscreen(bool on) override;
  std::expected<bool, std::string> is_fullscreen() override;
  Status run_edit_command(EditCommand command) override;
  std::expected<std::vector<WebViewCookie>, std::string> cookies() override;
  Status delete_cookie(const WebViewCookie& cookie) override;
  Status clear_browsing_data() override;
  Status with_cookie_manager(
      std::function<void(std::expected<CookieManager*, std::string>)> closure) override;

  // ---- The signal handlers' side: main thread, live widget only. ----
  NativeParts& native() { return native_; }
  // Each hands an event of the web view to this window's handlers (or the App's hooks).
  void report_page_load(PageLoadKind kind);
  bool ask_navigation(const NavigationAction& action);
  void report_new_window(const NavigationAction& action);
  bool ask_download(DownloadRequested& request);
  void report_download_finished(const DownloadFinished& finished);
  // The main frame began loading the web view's current URI, or a redirect moved it there.
  void report_main_frame_navigation();
  void report_page_message(const PageMessage& message);
  void report_load_failed(const LoadFailure& failure);
  bool report_key_press(const KeyPress& key);
  bool ask_permission(const PermissionRequest& request);
  void report_notification_clicked();
  void remember_url(const char* uri);
  // A main-frame load failed because it turned into a download: its end is no page load.
  bool load_became_download = false;

  // Drops the widget without any event; for the platform going away.
  void detach();

 private:
  Status usable() const;
  // Main thread: the web context's data manager, or why there is none.
  std::expected<WebKitWebsiteDataManager*, std::string> data_manager() const;
  bool post(std::function<void()> task);
  void watch_window();
  void release();
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_unmap(GtkWidget* widget, GdkEvent* event, gpointer self);
  WindowBounds current_bounds() const;
  bool in_normal_state() const { return !maximized_ && !fullscreen_; }
  void report_bounds_changed();

  DesktopPlatform& platform_;
  const std::shared_ptr<const MainThread> main_;
  const std::string label_;
  const std::string title_;
  const WebViewHandlers handlers_;
  NativeParts native_;
  bool destroyed_ = false;
  bool minimized_ = false;
  bool maximized_ = false, fullscreen_ = false;
  // Mapped and placed by the desktop: from then on a new place is the user's doing.
  bool placed_ = false;
  WindowBounds normal_;
  mutable std::mutex url_mutex_;
  std::string url_;  // the web view's current URI, readable from any thread
};

}  // namespace quillmere::shell::gtk
