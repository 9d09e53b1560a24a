#include <nlohmann/json.hpp>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

constexpr const char* kChannel = "quillmere";

// The text of a message: a page may post the object itself or its JSON text.
std::string message_text(JSCValue* value) {
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

// {"cmd": "family:command", "args": {...}}; anything else is ignored.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& window = *static_cast<WebViewWindow*>(data);
  auto message = nlohmann::json::parse(message_text(webkit_javascript_result_get_js_value(result)),
                                       nullptr, false);
  if (!message.is_object()) return;
  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) return;
  auto args = message.find("args");
  // The sender is named by the web view's own URI, never by anything the page says.
  const char* uri = webkit_web_view_get_uri(window.native().web_view);
  window.forward_page_command({window.label(), uri ? uri : "", command->get<std::string>(),
                               args == message.end() ? nlohmann::json::object() : *args});
}

}  // namespace

void open_page_bridge(WebViewWindow& window) {
  WebKitUserContentManager* content = window.native().content;
  g_signal_connect(content, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
}

}  // namespace quillmere::shell::gtk
