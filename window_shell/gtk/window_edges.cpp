// Resizing a window without a frame: a band a few pixels wide along its inside edges shows the
// resize cursor and hands a press to the window manager's resize. The web view fills the window,
// so the band is its outer rim; events there never reach the page.
#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

constexpr int kBand = 6;     // pixels along each edge
constexpr int kCorner = 16;  // a corner reaches this far along both of its edges
constexpr const char* kInBandKey = "quillmere-resize-cursor";

// The edge under (x, y) in a width x height window, or none.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height) {
  const bool left = x < kBand, right = x >= width - kBand;
  const bool top = y < kBand, bottom = y >= height - kBand;
  if (!left && !right && !top && !bottom) return std::nullopt;
  const bool near_left = x < kCorner, near_right = x >= width - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= height - kCorner;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// The edge under the pointer, when the window can be resized from it now: not while it is
// maximised, full screen or tiled, nor while the window manager draws a frame of its own.
std::optional<GdkWindowEdge> resize_edge(GtkWidget* web_view, GtkWindow* window, double x,
                                         double y) {
  if (!gtk_window_get_resizable(window) || gtk_window_get_decorated(window)) return std::nullopt;
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window));
  if (!toplevel) return std::nullopt;
  constexpr auto kFilled =
      GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  if (gdk_window_get_state(toplevel) & kFilled) return std::nullopt;
  return edge_at(x, y, gtk_widget_get_allocated_width(web_view),
                 gtk_widget_get_allocated_height(web_view));
}

gboolean on_motion(GtkWidget* web_view, GdkEventMotion* event, gpointer window) {
  const auto edge = resize_edge(web_view, GTK_WINDOW(window), event->x, event->y);
  const bool was_in_band = g_object_get_data(G_OBJECT(web_view), kInBandKey) != nullptr;
  if (!edge) {
    // Leaving the band: the arrow until the page names a cursor of its own again.
    if (was_in_band) gdk_window_set_cursor(event->window, nullptr);
    g_object_set_data(G_OBJECT(web_view), kInBandKey, nullptr);
    return FALSE;
  }
  g_autoptr(GdkCursor) cursor =
      gdk_cursor_new_from_name(gtk_widget_get_display(web_view), cursor_name(*edge));
  gdk_window_set_cursor(event->window, cursor);
  g_object_set_data(G_OBJECT(web_view), kInBandKey, GINT_TO_POINTER(1));
  return TRUE;  // the page keeps its hover state, and never sets its cursor over ours
}

gboolean on_press(GtkWidget* web_view, GdkEventButton* event, gpointer window) {
  const auto edge = resize_edge(web_view, GTK_WINDOW(window), event->x, event->y);
  if (!edge) return FALSE;
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    gtk_window_begin_resize_drag(GTK_WINDOW(window), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
  }
  return TRUE;
}

}  // namespace

void enable_resize_edges(WebViewWindow& window) {
  NativeParts& parts = window.native();
  g_signal_connect(parts.web_view, "motion-notify-event", G_CALLBACK(on_motion), parts.window);
  g_signal_connect(parts.web_view, "button-press-event", G_CALLBACK(on_press), parts.window);
}

}  // namespace quillmere::shell::gtk
