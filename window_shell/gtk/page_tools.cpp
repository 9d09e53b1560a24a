// What a person reaches with the keyboard: the keys the page left alone, the find bar, printing,
// zoom, full screen, going back and the editing commands.
#include <string>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

// Signals are connected with a plain window pointer and hold no reference, so the window has to
// outlive the widgets' signals.
WebViewWindow& owner(gpointer data) {
  return *static_cast<WebViewWindow*>(data);
}

// Gives one name per key whichever part of the keyboard it is on, with keypad telling the two
// apart. The flag is only ever set, never cleared, so the caller's value stands for other keys.
std::string key_name(guint keyval, bool& keypad) {
  switch (keyval) {
    case GDK_KEY_KP_Add:
      keypad = true;
      return "+";
    case GDK_KEY_KP_Subtract:
      keypad = true;
      return "-";
    case GDK_KEY_KP_Equal:
      keypad = true;
      return "=";
    case GDK_KEY_KP_Enter:
      keypad = true;
      return "Enter";
    case GDK_KEY_KP_Left:
      keypad = true;
      return "Left";
    case GDK_KEY_KP_Right:
      keypad = true;
      return "Right";
    case GDK_KEY_Return:
      return "Enter";
    // The same names on_button_press reports for the mouse, so both inputs reach the window alike.
    case GDK_KEY_Back:
      return "BrowserBack";
    case GDK_KEY_Forward:
      return "BrowserForward";
    default:
      break;
  }
  // The keypad digits are consecutive key values: GDK_KEY_KP_7 is 7 above GDK_KEY_KP_0 and gives
  // "7".
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    keypad = true;
    return std::string(1, static_cast<char>('0' + (keyval - GDK_KEY_KP_0)));
  }
  // Lower-cased first, so Shift+P is "p" with the shift flag and not a key of its own. A key
  // without a printable character, such as F5, falls through to its GDK name.
  const gunichar ch = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
  if (ch >= 0x20 && ch != 0x7f) {
    // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed buffer supplies it.
    char utf8[8] = {};
    g_unichar_to_utf8(ch, utf8);
    return utf8;
  }
  const char* name = gdk_keyval_name(keyval);
  return name ? name : "";
}

// Picks out only these modifiers, so Caps Lock and Num Lock in the state do not change a shortcut.
// Super and Meta count as one.
KeyPress describe(const GdkEventKey& event) {
  KeyPress key;
  key.key = key_name(event.keyval, key.keypad);
  key.ctrl = (event.state & GDK_CONTROL_MASK) != 0;
  key.shift = (event.state & GDK_SHIFT_MASK) != 0;
  key.alt = (event.state & GDK_MOD1_MASK) != 0;
  key.meta = (event.state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  return key;
}

// The engine spends an unprevented Alt+Left on scrolling, so that key never comes back from the
// web view. A script in a world of the program's own (pages cannot see or call it) tells when the
// page's keydown handlers left it alone.
constexpr const char* kWorld = "quillmere";
// Spelled out again inside kBackKeyScript; the two have to change together.
constexpr const char* kKeyChannel = "quillmereKey";
// Capturing at the window hears the key even when an element's handler stops its propagation.
// Calling listen again adds no second listener, because the same function with the same capture
// flag registers once.
constexpr const char* kBackKeyScript = R"((() => {
  const seen = (event) => {
    if (event.key !== 'ArrowLeft' || !event.altKey) return;
    if (event.ctrlKey || event.shiftKey || event.metaKey) return;
    // Once every handler of the page has had the event.
    setTimeout(() => {
      if (!event.defaultPrevented) window.webkit.messageHandlers.quillmereKey.postMessage('Left');
    }, 0);
  };
  // document.open() drops the window's listeners; the mutation it makes puts this one back.
  const listen = () => addEventListener('keydown', seen, true);
  listen();
  new MutationObserver(listen).observe(document, { childList: true });
})();
)";

// Matches the script's own filter: on_key_press drops exactly what this accepts, so widening one
// without the other would lose a key or report it twice. The keypad's Left counts too, as key_name
// gives it the same name.
bool is_back_key(const KeyPress& key) {
  return key.key == "Left" && key.alt && !key.ctrl && !key.shift && !key.meta;
}

// The message's content is not read; the script posts only for a plain Alt+Left, so its arrival
// says enough.
void on_back_key_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  owner(data).report_key_press({.key = "Left", .alt = true});
}

// Connected after WebKit's own handler, which stops the emission while the page has the event and
// lets it through only when the page did not consume it (no preventDefault, no editing binding).
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Ctrl or Shift going down alone is no shortcut; it shows up in the state of the key that
  // follows.
  if (event->is_modifier) return FALSE;
  const KeyPress key = describe(*event);
  if (is_back_key(key)) return FALSE;  // the page's script reports it
  // TRUE ends the emission for a key the window has used; any other goes on to the remaining
  // handlers.
  return owner(data).report_key_press(key) ? TRUE : FALSE;
}

// The mouse's back button, as the keyboard's.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  // GDK sends GDK_2BUTTON_PRESS in addition to the plain presses. Without this test a double click
  // would count three times instead of two.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == 8) owner(data).report_key_press({.key = "BrowserBack"});
  if (event->button == 9) owner(data).report_key_press({.key = "BrowserForward"});
  // The click goes on to the web view whatever the window made of it.
  return FALSE;
}

WebKitFindController* find_controller(WebViewWindow& window) {
  return webkit_web_view_get_find_controller(window.native().web_view);
}

// Ends the search, which also removes its highlights, and hands the focus back so that keys reach
// the page again. The entry keeps its text for show_find_bar_impl.
void close_find_bar(WebViewWindow& window) {
  NativeParts& parts = window.native();
  webkit_find_controller_search_finish(find_controller(window));
  gtk_revealer_set_reveal_child(GTK_REVEALER(parts.find_bar), FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(parts.web_view));
}

// Runs on the entry's signal and also directly from show_find_bar_impl. An emptied entry ends the
// search, or the old matches would stay marked.
void on_search_changed(GtkSearchEntry* entry, gpointer data) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  WebKitFindController* finder = find_controller(owner(data));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
    return;
  }
  // G_MAXUINT puts no practical limit on the number of matches, and wrapping lets next and
  // previous pass the ends of the page.
  webkit_find_controller_search(
      finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
      G_MAXUINT);
}

// Enter moves to the next match and Shift+Enter to the previous one. TRUE keeps these keys from
// the entry; FALSE lets the others be typed into it.
gboolean on_find_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  WebViewWindow& window = owner(data);
  switch (event->keyval) {
    case GDK_KEY_Escape:
      close_find_bar(window);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      if (event->state & GDK_SHIFT_MASK) {
        webkit_find_controller_search_previous(find_controller(window));
      } else {
        webkit_find_controller_search_next(find_controller(window));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void watch_keys(WebViewWindow& window) {
  WebKitWebView* web_view = window.native().web_view;
  g_signal_connect_after(web_view, "key-press-event", G_CALLBACK(on_key_press), &window);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), &window);
  WebKitUserContentManager* content = window.native().content;
  // Connected before the channel is registered, so no message can come in unheard.
  g_signal_connect(content, (std::string("script-message-received::") + kKeyChannel).c_str(),
                   G_CALLBACK(on_back_key_message), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kKeyChannel,
                                                                       kWorld);
  // Injected at document start, so the listener is there before the page's own scripts run. The
  // content manager keeps its own reference to the script.
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      kBackKeyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// Nests the entry in a frame, the frame in a revealer and the revealer in the overlay, so the bar
// lies over the page without resizing it. It has to run before the bar is shown or closed, since
// both use the widgets stored here.
void build_find_bar(WebViewWindow& window, GtkOverlay* overlay) {
  NativeParts& parts = window.native();
  parts.find_entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(parts.find_entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(parts.find_entry), 28);
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_container_set_border_width(GTK_CONTAINER(frame), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
  gtk_container_add(GTK_CONTAINER(frame), parts.find_entry);
  parts.find_bar = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(parts.find_bar),
                                   GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  gtk_revealer_set_transition_duration(GTK_REVEALER(parts.find_bar), 120);
  // End and start alignment keep the bar at its natural size in the top corner; the default would
  // stretch it over the page.
  gtk_widget_set_halign(parts.find_bar, GTK_ALIGN_END);
  gtk_widget_set_valign(parts.find_bar, GTK_ALIGN_START);
  // Below the painted title bar, clear of its buttons.
  gtk_widget_set_margin_top(parts.find_bar, 40);
  gtk_widget_set_margin_end(parts.find_bar, 12);
  gtk_container_add(GTK_CONTAINER(parts.find_bar), frame);
  gtk_overlay_add_overlay(overlay, parts.find_bar);
  // Makes the widgets visible once and for all. From here on only the revealer's state decides
  // whether the bar is seen.
  gtk_widget_show_all(parts.find_bar);
  gtk_revealer_set_reveal_child(GTK_REVEALER(parts.find_bar), FALSE);
  g_signal_connect(parts.find_entry, "search-changed", G_CALLBACK(on_search_changed), &window);
  g_signal_connect(parts.find_entry, "key-press-event", G_CALLBACK(on_find_key), &window);
}

// Without a previous page the caller gets an error instead of a silent no-op.
Status WebViewWindow::go_back_impl() {
  if (!webkit_web_view_can_go_back(native_.web_view)) return fail("no previous page");
  webkit_web_view_go_back(native_.web_view);
  return ok();
}

Status WebViewWindow::show_find_bar_impl() {
  gtk_revealer_set_reveal_child(GTK_REVEALER(native_.find_bar), TRUE);
  gtk_widget_grab_focus(native_.find_entry);
  // The last search again, as a browser's find bar does when it comes back.
  const char* text = gtk_entry_get_text(GTK_ENTRY(native_.find_entry));
  // Called by hand because the text has not changed, so the entry emits no signal of its own.
  if (text && *text) on_search_changed(GTK_SEARCH_ENTRY(native_.find_entry), this);
  return ok();
}

Status WebViewWindow::print_page_impl() {
  // The dialog runs a loop of its own until it is answered: not inside the key event that asked.
  auto* pending = new std::weak_ptr<WebViewWindow>(weak_self());
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        // The window may be gone by the time the idle callback runs, hence the weak pointer. Once
        // locked, it keeps the window object alive while the dialog's nested loop runs.
        auto window = static_cast<std::weak_ptr<WebViewWindow>*>(data)->lock();
        if (!window || !window->native().web_view) return G_SOURCE_REMOVE;
        NativeParts& parts = window->native();
        g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(parts.web_view);
        webkit_print_operation_run_dialog(operation, GTK_WINDOW(parts.window));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::weak_ptr<WebViewWindow>*>(data); });
  // Means only that the dialog is queued; what the user does with it is not reported.
  return ok();
}

Status WebViewWindow::set_zoom_impl(double level) {
  // Written as a negation so that NaN is refused too: NaN > 0 is false, while a test for level <=
  // 0 would let it through.
  if (!(level > 0)) return fail("zoom level must be positive");
  webkit_web_view_set_zoom_level(native_.web_view, level);
  return ok();
}

std::expected<double, std::string> WebViewWindow::zoom_impl() {
  return webkit_web_view_get_zoom_level(native_.web_view);
}

// Only asks the window manager. fullscreen_ is not set here, so is_fullscreen_impl may still give
// the old state straight afterwards.
Status WebViewWindow::set_fullscreen_impl(bool on) {
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(native_.window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(native_.window));
  }
  return ok();
}

std::expected<bool, std::string> WebViewWindow::is_fullscreen_impl() {
  return fullscreen_;
}

// Anything other than Undo runs as Redo, so a further EditCommand value would need a branch of its
// own.
Status WebViewWindow::run_edit_command_impl(EditCommand command) {
  webkit_web_view_execute_editing_command(native_.web_view, command == EditCommand::Undo
                                                                ? WEBKIT_EDITING_COMMAND_UNDO
                                                                : WEBKIT_EDITING_COMMAND_REDO);
  return ok();
}

}  // namespace quillmere::shell::gtk
