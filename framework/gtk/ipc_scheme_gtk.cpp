// The ipc scheme: every page call arrives as a POST to ipc://localhost/<command>.

#include "framework/gtk/native_app.hpp"

#include <libsoup/soup.h>

#include <fmt/format.h>

namespace framework::gtk {

namespace {

constexpr char const* KEY_HEADER = "X-Webview-Invoke-Key";
// Large enough for any argument object a page sends in one piece (installer chunks included).
constexpr std::size_t MAX_BODY_BYTES = 64 * 1024 * 1024;

// Answers the request: 200 with the JSON value, or 400 with the error text as a JSON string.
// The Access-Control-Allow-Origin echo is what lets the page's fetch read the answer.
void finish(WebKitURISchemeRequest* request, std::string const& origin, int status, std::string body)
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
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.empty() ? "*" : origin.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void reject(WebKitURISchemeRequest* request, std::string const& origin, std::string const& text)
{
    finish(request, origin, 400, nlohmann::json(text).dump());
}

std::string header(SoupMessageHeaders* headers, char const* name)
{
    char const* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

bool same_key(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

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
        if (body.size() + std::size_t(read) > MAX_BODY_BYTES)
            return platform::Error(fmt::format("the ipc request body is larger than {} bytes", MAX_BODY_BYTES));
        body.insert(body.end(), buffer, buffer + read);
    }
}

// The command name from the path "/<percent-encoded name>".
platform::Result<std::string> command_name(WebKitURISchemeRequest* request)
{
    char const* host = webkit_uri_scheme_request_get_uri(request);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path == "/" || path.empty())
        return platform::Error("the ipc call names no command");
    if (!path.starts_with('/') || path.find('/', 1) != std::string_view::npos)
        return platform::Error(fmt::format("unknown ipc address: {}", host ? host : ""));
    char* decoded = g_uri_unescape_string(std::string(path.substr(1)).c_str(), nullptr);
    if (!decoded)
        return platform::Error(fmt::format("unknown ipc address: {}", host ? host : ""));
    std::string name = decoded;
    g_free(decoded);
    if (name.empty())
        return platform::Error("the ipc call names no command");
    return name;
}

void handle_ipc(WebKitURISchemeRequest* request, gpointer data)
{
    auto& native = *static_cast<NativeApp*>(data);
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto origin = header(headers, "Origin");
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
        reject(request, origin, fmt::format("ipc calls use POST, not {}", method));
        return;
    }
    auto key = header(headers, KEY_HEADER);
    if (key.empty()) {
        reject(request, origin, "the ipc call carries no invocation key");
        return;
    }
    if (!same_key(key, state->invoke_key)) {
        reject(request, origin, "the ipc call carries a wrong invocation key");
        return;
    }
    auto command = command_name(request);
    if (!command) {
        reject(request, origin, command.error());
        return;
    }
    auto raw = read_body(request);
    if (!raw) {
        reject(request, origin, raw.error());
        return;
    }
    InvokeBody body;
    if (header(headers, "Content-Type").starts_with("application/octet-stream")) {
        body = std::move(*raw);
    } else {
        auto const* text = reinterpret_cast<char const*>(raw->data());
        auto json = nlohmann::json::parse(text, text + raw->size(), nullptr, false);
        if (json.is_discarded()) {
            reject(request, origin, fmt::format("the arguments of command {} are not valid JSON", *command));
            return;
        }
        body = std::move(json);
    }

    App app(state);
    InvokeSource source;
    source.origin = origin;
    source.local = origin == "app://localhost";
    std::optional<WebviewWindow> window;
    if (auto* record = find_window(native, webkit_uri_scheme_request_get_web_view(request))) {
        source.window_label = record->label;
        source.webview_label = record->label;
        window = WebviewWindow(app, record->label);
    }

    // The answer may come from any thread; the request is finished on the UI thread.
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    std::shared_ptr<UiDispatcher> ui = native.ui;
    auto sink = [ui, held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(held)), origin](InvokeResult result) {
        auto answer = [held, origin, result = std::move(result)] {
            if (result)
                finish(held->get(), origin, 200, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            else
                reject(held->get(), origin, result.error());
        };
        if (ui->on_ui_thread())
            answer();
        else
            ui->post(std::move(answer));
    };
    Invoke call { *command, app, std::move(window), std::move(body), InvokeResponder(std::move(sink), *command) };
    route_invoke(app, std::move(call), source);
}

} // namespace

void register_ipc_scheme(NativeApp& native)
{
    webkit_web_context_register_uri_scheme(native.web_context.get(), "ipc", handle_ipc, &native, nullptr);
}

} // namespace framework::gtk
