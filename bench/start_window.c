/* The bare window the start bench measures Quillmar against: one GTK window
 * with one WebKitGTK view that serves the page files of ui/ through the same
 * scheme and origin as the program (quillmar://localhost/), with nothing
 * else of the program linked in.
 *
 * Usage: bench_start_window <ui folder>
 *
 * It prints two lines on standard output, each with the wall-clock time in
 * microseconds since the epoch, exactly as the program's start log lines
 * are taken:
 *   mapped <us>   the window was first mapped
 *   painted <us>  the first frame after the page finished loading is drawn
 *                 (two animation frames after the load, as the program's
 *                 shell waits for it)
 * and keeps running until it is killed. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *ui_folder;
static gboolean load_seen;

static const char *content_type(const char *path) {
  static const char *const types[][2] = {
      {".html", "text/html"},      {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},       {".woff2", "font/woff2"},      {".woff", "font/woff"},
  };
  size_t length = strlen(path);
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
    size_t ext = strlen(types[i][0]);
    if (length >= ext && strcmp(path + length - ext, types[i][0]) == 0) return types[i][1];
  }
  return "text/html";
}

static void serve(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || *path == '\0' || strcmp(path, "/") == 0) path = "/index.html";
  gchar *file = NULL;
  if (strstr(path, "..") == NULL) file = g_build_filename(ui_folder, path, NULL);
  gchar *body = NULL;
  gsize size = 0;
  if (file == NULL || !g_file_get_contents(file, &body, &size, NULL)) {
    GError *error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

static void stamp(const char *what) {
  printf("%s %" G_GINT64_FORMAT "\n", what, g_get_real_time());
  fflush(stdout);
}

static gboolean on_map(GtkWidget *window, GdkEvent *event, gpointer unused) {
  (void)event;
  (void)unused;
  stamp("mapped");
  g_signal_handlers_disconnect_by_func(window, G_CALLBACK(on_map), NULL);
  return FALSE;
}

static void on_frames(GObject *view, GAsyncResult *result, gpointer unused) {
  (void)unused;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (value != NULL) g_object_unref(value);
  stamp("painted");
}

/* The same script the program's shell runs after a page load. */
static const char frames_script[] =
    "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED || load_seen) return;
  load_seen = TRUE;
  webkit_web_view_call_async_javascript_function(view, frames_script, -1, NULL, NULL, NULL, NULL, on_frames, NULL);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <ui folder>\n", argv[0]);
    return 2;
  }
  ui_folder = argv[1];
  gtk_init(&argc, &argv);

  gchar *data = g_build_filename(g_get_user_data_dir(), "bench-start-window", NULL);
  gchar *cache = g_build_filename(g_get_user_cache_dir(), "bench-start-window", NULL);
  WebKitWebsiteDataManager *manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, "quillmar", serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillmar");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmar");

  GtkWidget *view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quillmar");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillmar://localhost/index.html");
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  g_free(data);
  g_free(cache);
  return 0;
}
