#include "webview_parts.hpp"
#include "window_shell/log.hpp"

namespace quillmere::shell::gtk {

namespace {

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& platform = *static_cast<DesktopPlatform*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path && *raw_path ? raw_path : "/";
  std::expected<AssetResponse, std::string> asset = fail("no asset service");
  if (const auto& serve = platform.hooks().serve_asset) asset = serve(path);
  if (!asset) {
    log_error("webview", "serving " + path, asset.error());
    g_autoptr(GError) error = g_error_new_literal(
        g_quark_from_static_string("quillmere-app-scheme"), 1, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const auto size = static_cast<gint64>(asset->body.size());
  g_autoptr(GBytes) bytes = g_bytes_new(asset->body.data(), asset->body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, size, asset->mime.c_str());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, DesktopPlatform& platform) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, &on_app_request, &platform, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context, as a page of its own origin should be (storage, crypto, clipboard).
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  // Local, as file: is: a remote page can neither load the program's pages in a frame nor go to
  // them, so none of them ever runs inside, or in place of, someone else's page.
  webkit_security_manager_register_uri_scheme_as_local(security, kAppScheme);
}

}  // namespace quillmere::shell::gtk
