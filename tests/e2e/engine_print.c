/* The bare engine's print of a page: one WebKitWebView loads argv[1] and, once loaded, prints it
 * to the PDF file argv[2] through GTK's "Print to File" printer, with no dialog. What the program
 * prints of the same page is compared against this.
 * Usage: engine_print URL OUTPUT.pdf */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char* output;
static int status = 1;

static void on_finished(WebKitPrintOperation* operation, gpointer data) {
  (void)operation;
  (void)data;
  if (status == 1) status = 0;
  gtk_main_quit();
}

static void on_failed(WebKitPrintOperation* operation, GError* error, gpointer data) {
  (void)operation;
  (void)data;
  g_printerr("[engine_print] print: %s\n", error->message);
  status = 3;
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, on_load, NULL);

  GError* error = NULL;
  gchar* uri = g_filename_to_uri(output, NULL, &error);
  if (!uri) {
    g_printerr("[engine_print] output: %s\n", error->message);
    exit(2);
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), NULL);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), NULL);
  webkit_print_operation_print(operation);
}

static void on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                           gpointer data) {
  (void)view;
  (void)event;
  (void)data;
  g_printerr("[engine_print] load %s: %s\n", uri, error->message);
  exit(2);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    g_printerr("usage: %s URL OUTPUT.pdf\n", argv[0]);
    return 2;
  }
  output = argv[2];

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return status;
}
