// Message boxes: a GtkMessageDialog of its own, without a parent, so it shows even while the main
// window is hidden in the tray.
#include <gtk/gtk.h>

#include "desktop_platform.hpp"

namespace quillmere::shell::gtk {

namespace {

void on_response(GtkDialog* dialog, gint, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

Status DesktopPlatform::show_message_box_impl(const std::string& title, const std::string& body) {
  // Not modal and not run with gtk_dialog_run: the caller goes on while the box is open, and
  // the answer (OK, Escape or the window manager's close) only destroys it.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show(dialog);
  return ok();
}

}  // namespace quillmere::shell::gtk
