// Drag regions: WebKitGTK has no CSS "app-region", so a script in a world of the program's own
// (pages cannot see or call it) reports a primary-button press on a drag region, and the window
// starts moving from the press GTK saw, but only while that button is still held. A double-click
// there maximises the window or restores it, as on a title bar.
#include <nlohmann/json.hpp>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

constexpr const char* kWorld = "quillmere";
constexpr const char* kChannel = "quillmereDrag";
constexpr const char* kHeldKey = "quillmere-primary-held";

std::string drag_script(const std::string& selector) {
  return "(() => {\n"
         "  const selector = " +
         nlohmann::json(selector).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ";\n"
         "  const press = (event) => {\n"
         // The innermost node: a region inside an (open) shadow root counts too.
         "    const target = event.composedPath()[0];\n"
         "    if (event.button !== 0 || !(target instanceof Element)) return;\n"
         "    if (!target.closest(selector)) return;\n"
         "    window.webkit.messageHandlers." +
         kChannel +
         ".postMessage(event.detail === 2 ? 'toggle-maximized' : null);\n"
         "  };\n"
         // document.open() drops the window's listeners, this world's too; the mutation of the
         // document's children it makes puts the one listener back.
         "  const listen = () => addEventListener('mousedown', press, true);\n"
         "  listen();\n"
         "  new MutationObserver(listen).observe(document, { childList: true });\n"
         "})();\n";
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  g_object_set_data(G_OBJECT(widget), kHeldKey, GINT_TO_POINTER(event->button == 1 ? 1 : 0));
  return FALSE;
}

gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button == 1) g_object_set_data(G_OBJECT(widget), kHeldKey, GINT_TO_POINTER(0));
  return FALSE;
}

void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  NativeParts& parts = static_cast<WebViewWindow*>(data)->native();
  if (!parts.web_view) return;
  if (jsc_value_is_string(webkit_javascript_result_get_js_value(message))) {
    GtkWindow* window = GTK_WINDOW(parts.window);
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else if (gtk_window_get_resizable(window)) {
      gtk_window_maximize(window);
    }
    return;
  }
  if (!parts.last_press) return;
  if (!g_object_get_data(G_OBJECT(parts.web_view), kHeldKey)) return;
  const GdkEventButton& press = parts.last_press->button;
  if (press.type != GDK_BUTTON_PRESS || press.button != 1) return;
  gtk_window_begin_move_drag(GTK_WINDOW(parts.window), static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
}

}  // namespace

void enable_drag_regions(WebViewWindow& window, const std::string& selector) {
  if (selector.empty()) return;
  NativeParts& parts = window.native();
  g_signal_connect(parts.web_view, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(parts.web_view, "button-release-event", G_CALLBACK(on_release), nullptr);
  g_signal_connect(parts.content, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(on_drag_message), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(parts.content, kChannel,
                                                                       kWorld);
  const std::string source = drag_script(selector);
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(parts.content, script);
}

}  // namespace quillmere::shell::gtk
