/* Engine floor: one GtkWindow + one WebKitWebView on argv[1]; nothing else.
 * The page title is bound to the window title, as any real wrapper does.
 * With script files after the URL (the last one for the top frame only), it injects them at
 * document start and evaluates them again on every load event, as the program does with its page
 * scripts: the floor with and without them tells what the scripts cost on their own.
 * Build: cc -O2 -o floor floor.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static GPtrArray* sources;

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  for (guint i = 0; i < sources->len; i++)
    webkit_web_view_evaluate_javascript(view, sources->pdata[i], -1, NULL, NULL, NULL, NULL, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: %s URL [SCRIPT.js...]\n", argv[0]);
    return 2;
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1024, 768);
  gtk_window_set_title(GTK_WINDOW(win), "floor");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  sources = g_ptr_array_new();
  for (int i = 2; i < argc; i++) {
    gchar* text = NULL;
    if (!g_file_get_contents(argv[i], &text, NULL, NULL)) {
      g_printerr("cannot read %s\n", argv[i]);
      return 2;
    }
    g_ptr_array_add(sources, text);
    WebKitUserScript* script =
        webkit_user_script_new(text,
                               i == argc - 1 ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                             : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_object_bind_property(view, "title", win, "title", G_BINDING_DEFAULT);
  if (sources->len) g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);

  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
