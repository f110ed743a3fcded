// The ipc scheme: every page call arrives as a POST to ipc://localhost/<command>.

#include "framework/gtk/native_app.hpp"
#include "framework/ipc_request.hpp"

#include <libsoup/soup.h>

#include <fmt/format.h>

namespace framework::gtk {

namespace {

// Answers the request: 200 with the JSON value, or 400 with the error text as a JSON string.
// The Access-Control-Allow-Origin echo is what lets the page's fetch read the answer; a request
// without an Origin header (null) is answered with "*".
void finish(WebKitURISchemeRequest* request, char const* origin, int status, std::string body)
{
    auto size = body.size();
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    if (status != 200)
        webkit_uri_scheme_response_set_status(response.get(), guint(status), status == 204 ? "No Content" : "Bad Request");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin && *origin ? origin : "*");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer(WebKitURISchemeRequest* request, char const* origin, InvokeResult const& result)
{
    finish(request, origin, result ? 200 : 400, ipc_answer_body(result));
}

void reject(WebKitURISchemeRequest* request, char const* origin, std::string text)
{
    answer(request, origin, platform::Error(std::move(text)));
}

// The header's value, valid while the request holds its headers (the request owns them and
// keeps them for its life); null when the header is absent.
char const* header(SoupMessageHeaders* headers, char const* name)
{
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// What the answer needs once the call is done. The responder's sink and, from another thread,
// the job it posts share one of these instead of each copying the request. The origin points
// into the request's own headers, which live as long as the request this holds.
struct PendingAnswer {
    GObjectPtr<WebKitURISchemeRequest> request;
    char const* origin;
    std::shared_ptr<UiDispatcher> ui;

    void deliver(InvokeResult const& result) const
    {
        answer(request.get(), origin, result);
    }
};

platform::Result<Bytes> read_body(WebKitURISchemeRequest* request)
{
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    Bytes body;
    if (!stream)
        return body;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        GError* error = nullptr;
        gssize read = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (read < 0) {
            std::string message = error && error->message ? error->message : "unreadable";
            g_clear_error(&error);
            return platform::Error(fmt::format("the ipc request body could not be read: {}", message));
        }
        if (read == 0)
            return body;
        body.insert(body.end(), buffer, buffer + read);
        // One byte over the limit is enough for the request to be refused as too large.
        if (body.size() > MAX_IPC_BODY_BYTES)
            return body;
    }
}

void handle_ipc(WebKitURISchemeRequest* request, gpointer data)
{
    auto& native = *static_cast<NativeApp*>(data);
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin = header(headers, "Origin");
    char const* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string_view method = method_text ? method_text : "";
    if (method == "OPTIONS") {
        finish(request, origin, 204, "");
        return;
    }
    auto state = native.app.lock();
    if (!state) {
        reject(request, origin, "the application has ended");
        return;
    }
    if (method != "POST") {
        reject(request, origin, ipc_method_refusal(method));
        return;
    }
    auto raw = read_body(request);
    if (!raw) {
        reject(request, origin, raw.error());
        return;
    }
    auto text = [](char const* value) { return std::string_view(value ? value : ""); };
    auto key = text(header(headers, INVOKE_KEY_HEADER.data()));
    auto content_type = text(header(headers, "Content-Type"));
    auto call = read_ipc_request({ method, text(webkit_uri_scheme_request_get_path(request)), key, content_type, std::move(*raw) },
        state->invoke_key);
    if (!call) {
        reject(request, origin, call.error());
        return;
    }

    // The answer may come from any thread; the request is finished on the UI thread.
    auto pending = std::make_shared<PendingAnswer const>(
        PendingAnswer { GObjectPtr<WebKitURISchemeRequest>::retain(request), origin, native.ui });
    auto sink = [pending](InvokeResult result) {
        if (pending->ui->on_ui_thread())
            pending->deliver(result);
        else
            pending->ui->post([pending, result = std::move(result)] { pending->deliver(result); });
    };

    App app(state);
    InvokeSource source;
    source.origin = text(origin);
    source.local = source.origin == LOCAL_CONTENT_ORIGIN;
    std::optional<WebviewWindow> window;
    if (auto* record = find_window(native, webkit_uri_scheme_request_get_web_view(request))) {
        source.window_label = record->label;
        source.webview_label = record->label;
        window = WebviewWindow(app, record->label);
    }

    auto command = call->command;
    route_invoke(app, Invoke { std::move(call->command), app, std::move(window), std::move(call->body),
                          InvokeResponder(std::move(sink), std::move(command)), source.origin }, source);
}

} // namespace

void register_ipc_scheme(NativeApp& native)
{
    webkit_web_context_register_uri_scheme(native.web_context.get(), "ipc", handle_ipc, &native, nullptr);
}

} // namespace framework::gtk
