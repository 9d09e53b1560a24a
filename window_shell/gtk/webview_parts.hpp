// The pieces that wire a window's web view, each in its own file.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "desktop_platform.hpp"

namespace quillmere::shell::gtk {

class WebViewWindow;

// Serves the program's own pages on `context` through the App's asset hook.
void register_app_scheme(WebKitWebContext* context, DesktopPlatform& platform);
// Page loads, navigation and new-window decisions, the current URI and the last button press.
void watch_web_view(WebViewWindow& window);
// Downloads started by the window's web context.
void watch_downloads(WebViewWindow& window);
// The engine's reports that the cookies of the window's profile changed.
void watch_cookies(WebViewWindow& window);
// The channel through which a page's documents send messages, each named by its own frame.
void open_page_bridge(WebViewWindow& window);
// Elements matching `selector` move the window when pressed with the primary button.
void enable_drag_regions(WebViewWindow& window, const std::string& selector);
// The find bar over the page, built hidden; `overlay` holds the web view.
void build_find_bar(WebViewWindow& window, GtkOverlay* overlay);
// Keys (and the mouse's back button) the page left alone go to the window's key handler.
void watch_keys(WebViewWindow& window);
// A window without a frame can be resized from a band along its inside edges.
void enable_resize_edges(WebViewWindow& window);
// Permission requests answered by the window's handler; notifications of `notification_origins`
// allowed from the start, and clicks on shown notifications reported.
void watch_permissions(WebViewWindow& window, const std::vector<std::string>& notification_origins);
// The engine's spell checker on `context`, in the user's languages that have a dictionary, from
// the first web page that `web_view` has loaded on.
void enable_spell_checking(WebKitWebContext* context, WebKitWebView* web_view);

}  // namespace quillmere::shell::gtk
