// The baseline of the IPC benchmark: a bare GTK 3 + WebKitGTK program whose page calls a custom
// scheme that echoes the request body, with no framework in between. The page posts its timings
// to ipc://localhost/report, which prints them ("REPORT <json>") and ends the program; what it
// posts to ipc://localhost/note is printed as "NOTE <json>", as the framework's test program does.
//
// The page calls through the framework's own page API script, injected as the framework injects
// it (every frame, at document start, with an invocation key of the same length), so that the
// page builds each request and reads each answer exactly as it does under the framework. The
// echo answers as the framework's scheme handler does: a preflight gets 204, a call 200 with the
// body as application/json and the request's Origin in Access-Control-Allow-Origin. What it
// leaves out is the framework's own work: the invocation key check, the origin and permission
// decision, routing, reading the arguments as JSON and writing the answer's JSON.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace bench {
std::string_view page_api_script();
}

namespace {

// Any key of the framework's length (32 hex digits): nothing here checks it.
constexpr std::string_view INVOKE_KEY = "0123456789abcdef0123456789abcdef";

std::string page_api_with_key()
{
    std::string script(bench::page_api_script());
    constexpr std::string_view placeholder = "@INVOKE_KEY@";
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at))
        script.replace(at, placeholder.size(), INVOKE_KEY);
    return script;
}

void answer(WebKitURISchemeRequest* request, std::string body, guint status = 200)
{
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
    if (status != 200)
        webkit_uri_scheme_response_set_status(response, status, "No Content");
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
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        answer(request, "", 204);
        return;
    }
    std::string body;
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[65536];
        gssize read;
        while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            body.append(buffer, std::size_t(read));
        g_object_unref(stream);
    }
    char const* path = webkit_uri_scheme_request_get_path(request);
    if (std::strcmp(path, "/note") == 0) {
        std::printf("NOTE %s\n", body.c_str());
        std::fflush(stdout);
        answer(request, "null");
        return;
    }
    if (std::strcmp(path, "/report") == 0) {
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
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto script = page_api_with_key();
    WebKitUserScript* page_api = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_api);
    webkit_user_script_unref(page_api);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
