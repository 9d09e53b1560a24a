#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

WebViewWindow& owner(gpointer data) {
  return *static_cast<WebViewWindow*>(data);
}

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  WebViewWindow& window = owner(data);
  // Unlike the navigation policy decision, these events are the main frame's alone.
  if (event == WEBKIT_LOAD_STARTED) {
    window.load_became_download = false;
    window.report_main_frame_navigation();
    window.report_page_load(PageLoadKind::Started);
  } else if (event == WEBKIT_LOAD_REDIRECTED) {
    window.report_main_frame_navigation();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (std::exchange(window.load_became_download, false)) return;
    window.report_page_load(PageLoadKind::Finished);
  }
}

// Not failures of the page: a navigation cancelled (by a newer one, by the user, by our own
// policy), a load that became a download or is left to a plug-in.
bool is_no_failure(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         (error->domain == WEBKIT_POLICY_ERROR &&
          error->code != WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

LoadFailureKind kind_of(const GError* error) {
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default())) {
    return LoadFailureKind::Offline;
  }
  // The engine hands on the network library's own error, domain and code, where it has one.
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::NameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::Certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::NameNotResolved;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::ConnectionRefused;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureKind::Offline;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadFailureKind::ConnectionDropped;
      default:
        break;
    }
  }
  return LoadFailureKind::Other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  WebViewWindow& window = owner(data);
  // A top-level download ends the page load it started as with this error; what follows is the
  // download, not a page.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    window.load_became_download = true;
  }
  if (!error || is_no_failure(error)) return FALSE;
  window.report_load_failed({failing_uri ? failing_uri : "", kind_of(error), error->message});
  return TRUE;  // the program shows a page of its own instead of the engine's line of text
}

// The certificate is never accepted: the load stays failed.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
  owner(data).report_load_failed({failing_uri ? failing_uri : "", LoadFailureKind::Certificate,
                                  "the server's certificate is not trusted"});
  return TRUE;
}

NavigationAction describe(WebKitNavigationAction* action, bool new_window) {
  NavigationAction described;
  described.url = request_uri(webkit_navigation_action_get_request(action));
  described.new_window = new_window;
  const char* target = webkit_navigation_action_get_frame_name(action);
  described.target = target ? target : "";
  described.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  described.mouse_button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  described.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  described.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  described.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  described.alt = (modifiers & GDK_MOD1_MASK) != 0;
  described.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  return described;
}

// WebKitGTK 4.1 does not say whether a navigation action targets the main frame or a subframe
// (webkit_navigation_action_is_for_main_frame does not exist yet), so the navigation handler also
// sees subframe navigations; the main frame's own are reported from load-changed.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  WebViewWindow& window = owner(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (window.ask_navigation(describe(action, false))) {
        return FALSE;  // WebKit's own handling goes on (a download attribute, for one)
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      window.report_new_window(describe(action, true));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // WebKit drops what it cannot show; a browser saves it.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// window.open: no second web view is ever made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  owner(data).report_new_window(describe(action, true));
  return nullptr;
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  owner(data).remember_url(webkit_web_view_get_uri(web_view));
}

// Moving the frameless window later starts from the press that began the drag.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  NativeParts& parts = owner(data).native();
  if (parts.last_press) gdk_event_free(parts.last_press);
  parts.last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

}  // namespace

void watch_web_view(WebViewWindow& window) {
  WebKitWebView* web_view = window.native().web_view;
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(web_view, "load-failed-with-tls-errors",
                   G_CALLBACK(on_load_failed_with_tls_errors), &window);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), &window);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), &window);
}

}  // namespace quillmere::shell::gtk
