// Loads one address in a real WebKitGTK window and prints how the load ended:
// "finished", "tls-error" or "failed <domain> <code> <message>". Exits 0 on "finished".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Exit status that doubles as a marker: 3 means no load result has been reported yet.
int exit_code = 3;

void finish(char const* line, int code)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    exit_code = code;
    gtk_main_quit();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    // WebKit also emits WEBKIT_LOAD_FINISHED after a failed load. By then exit_code is 1, so this
    // check keeps a failure from being reported again as "finished" with status 0.
    if (event == WEBKIT_LOAD_FINISHED && exit_code == 3)
        finish("finished", 0);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer)
{
    g_autofree char* line = g_strdup_printf("failed %s %d %s", g_quark_to_string(error->domain), error->code, error->message);
    finish(line, 1);
    // TRUE marks the failure as handled, so WebKit does not show its own error page.
    return TRUE;
}

gboolean on_tls_error(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer)
{
    finish("tls-error", 1);
    // With FALSE, WebKit would go on to emit load-failed and a second result line would be
    // printed.
    return TRUE;
}

gboolean on_timeout(gpointer)
{
    finish("timeout", 3);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: webkit_probe URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
    // Bounds the wait: a load still undecided after 20 seconds ends gtk_main with status 3.
    g_timeout_add_seconds(20, on_timeout, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return exit_code;
}
