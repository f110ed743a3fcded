// The baseline of the IPC benchmark: a bare GTK 3 + WebKitGTK program whose page calls a custom
// scheme that echoes the request body, with no framework in between. The page posts its timings
// to ipc://localhost/report, which prints them ("REPORT <json>") and ends the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void answer(WebKitURISchemeRequest* request, std::string body)
{
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_ipc(WebKitURISchemeRequest* request, gpointer)
{
    std::string body;
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[65536];
        gssize read;
        while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            body.append(buffer, std::size_t(read));
        g_object_unref(stream);
    }
    if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/report") == 0) {
        std::printf("REPORT %s\n", body.c_str());
        std::fflush(stdout);
        answer(request, "null");
        gtk_main_quit();
        return;
    }
    answer(request, body.empty() ? "null" : body);
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 2)
        return 2;
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
