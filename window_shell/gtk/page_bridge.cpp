// Page messages: a script in a world of the program's own, run in every frame, hears the page's
// message event at its document and posts it on with its own frame's address and whether that
// frame is the top-level one. The page cannot reach that world: it can neither post to the
// channel directly nor change what the script reports about it.
#include <nlohmann/json.hpp>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

constexpr const char* kWorld = "quillmere";
constexpr const char* kChannel = "quillmere";

// document.open() drops the document's listeners, those of this world too; a mutation of the
// document's children (which document.open() makes) puts the one listener back.
std::string bridge_script() {
  return "(() => {\n"
         "  const top = window.top === window;\n"
         "  const channel = window.webkit.messageHandlers." +
         std::string(kChannel) +
         ";\n"
         "  const forward = (event) => {\n"
         "    let text = event.detail;\n"
         "    if (typeof text !== 'string') {\n"
         "      try { text = JSON.stringify(text); } catch (e) { return; }\n"
         "      if (typeof text !== 'string') return;\n"
         "    }\n"
         "    channel.postMessage({ href: location.href, top, text });\n"
         "  };\n"
         "  const listen = () => document.addEventListener('" +
         std::string(kPageMessageEvent) +
         "', forward, true);\n"
         "  listen();\n"
         "  new MutationObserver(listen).observe(document, { childList: true });\n"
         "})();\n";
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& window = *static_cast<WebViewWindow*>(data);
  g_autofree char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  auto posted = nlohmann::json::parse(json ? json : "", nullptr, false);
  if (!posted.is_object()) return;
  const auto href = posted.find("href");
  const auto top = posted.find("top");
  const auto text = posted.find("text");
  if (href == posted.end() || !href->is_string() || top == posted.end() || !top->is_boolean() ||
      text == posted.end() || !text->is_string()) {
    return;
  }
  window.report_page_message(
      {text->get<std::string>(), href->get<std::string>(), top->get<bool>()});
}

}  // namespace

void open_page_bridge(WebViewWindow& window) {
  WebKitUserContentManager* content = window.native().content;
  g_signal_connect(content, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kChannel, kWorld);
  const std::string source = bridge_script();
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace quillmere::shell::gtk
