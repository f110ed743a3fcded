/*
 * Brings a GTK application up, runs its event loop and ends the process, and lets other threads
 * reach its windows. Building fills one shared state with the web context, the "ipc" and "app"
 * schemes and the page script; running then creates the loop, calls the setup hook and hands
 * control to GLib. The window list belongs to the UI thread, so lookups, exit requests and page
 * events from elsewhere travel through the dispatcher's queue. Closing that queue at the end wakes
 * the threads still waiting on it.
 */
#include "framework/gtk/native_app.hpp"
#include "framework/page_api.hpp"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace framework {

void destroy_native_app(NativeApp* native)
{
    delete native;
}

namespace gtk {

// The state must already hold its native part, which app_build_with creates before it hands out an
// App. The reference is good only while the application state lives.
NativeApp& native(App const& app)
{
    return *app.state().native;
}

WindowRecord* find_window(NativeApp& native, std::string_view label)
{
    for (auto& record : native.windows) {
        if (record->label == label)
            return record.get();
    }
    return nullptr;
}

// Compares pointers, so a view that belongs to no record gives null. The ipc handler uses this to
// learn which window a request came from.
WindowRecord* find_window(NativeApp& native, WebKitWebView* webview)
{
    for (auto& record : native.windows) {
        if (record->webview == webview)
            return record.get();
    }
    return nullptr;
}

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" in "aba" gives "aaba", continues at 2, finds the "a" at 3
    // and ends with "aabaa". The pattern must not be empty, since an empty one is found at every
    // position.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Matches the end of the key, case included: "/a.png" is "image/png", while "/a.PNG" falls through
// to the generic type. Each extension starts with its dot, so "/a.mjs" cannot match ".js" and the
// order of the table does not matter.
char const* mime_type_of(std::string_view key)
{
    struct Entry {
        std::string_view extension;
        char const* mime;
    };
    static constexpr Entry types[] = {
        { ".html", "text/html" }, { ".htm", "text/html" }, { ".js", "text/javascript" }, { ".mjs", "text/javascript" },
        { ".css", "text/css" }, { ".json", "application/json" }, { ".svg", "image/svg+xml" }, { ".png", "image/png" },
        { ".jpg", "image/jpeg" }, { ".jpeg", "image/jpeg" }, { ".gif", "image/gif" }, { ".webp", "image/webp" },
        { ".ico", "image/x-icon" }, { ".wasm", "application/wasm" }, { ".txt", "text/plain" }, { ".woff2", "font/woff2" },
    };
    for (auto const& type : types) {
        if (key.ends_with(type.extension))
            return type.mime;
    }
    return "application/octet-stream";
}

// app://localhost/<path> serves the embedded asset "/<path>"; "/" is "/index.html".
void serve_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto& native = *static_cast<NativeApp*>(data);
    auto state = native.app.lock();
    std::string key = webkit_uri_scheme_request_get_path(request);
    if (key.empty() || key == "/")
        key = "/index.html";
    // Stays empty when the application state is gone, when no asset callback is set or when the
    // callback has nothing for the key; all three are answered as not found.
    std::optional<Bytes> bytes;
    if (state && state->settings.asset)
        bytes = state->settings.asset(key);
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", key.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Read before the move below, which takes the contents out of the optional.
    auto size = bytes->size();
    auto* held = new Bytes(std::move(*bytes));
    // The body wraps the heap copy without copying it again, and the free function deletes that
    // copy with the last reference. The stream keeps its own reference, so the local one is
    // dropped right after.
    GBytes* body = g_bytes_new_with_free_func(held->data(), size, [](gpointer p) { delete static_cast<Bytes*>(p); }, held);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), mime_type_of(key));
}

std::string data_folder(char const* base, std::string const& identifier)
{
    gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
    std::string folder = path;
    g_free(path);
    return folder;
}

void set_default_icon(AppSettings const& settings)
{
    if (settings.icon_rgba.empty() || settings.icon_width == 0 || settings.icon_height == 0)
        return;
    // Four bytes per pixel: a 32 by 32 icon must have exactly 4096 bytes. Any other size leaves
    // the default icon unset, as the copy below would not match the buffer.
    if (settings.icon_rgba.size() != std::size_t(settings.icon_width) * settings.icon_height * 4)
        return;
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(settings.icon_width), int(settings.icon_height)));
    if (!pixbuf)
        return;
    auto stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // Copied row by row because the pixbuf chooses its own row stride. In a 16 pixel wide icon,
    // row 2 starts at source byte 128 but at twice the stride in the pixbuf.
    for (std::uint32_t row = 0; row < settings.icon_height; ++row)
        std::copy_n(settings.icon_rgba.data() + row * settings.icon_width * 4, settings.icon_width * 4, pixels + row * stride);
    gtk_window_set_default_icon(pixbuf.get());
}

// Window managers claim the screen asynchronously; a window mapped before that is placed and
// sized by nobody (measured with openbox under Xvfb). Waits a bounded time.
void wait_for_window_manager()
{
    auto* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    auto* screen = gdk_display_get_default_screen(display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        // GDK reports "unknown" while no window manager has claimed the screen.
        char const* name = gdk_x11_screen_get_window_manager_name(screen);
        if (name && std::string_view(name) != "unknown")
            return;
        // Handles whatever is pending without blocking, then sleeps briefly. Posted jobs can
        // therefore run here, before the main loop exists.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

} // namespace gtk

platform::Result<App> app_build_with(AppBuilder builder, AppSettings settings, std::shared_ptr<Context const> context)
{
    // Unlike gtk_init, this reports a missing display instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr))
        return platform::Error("cannot open the display");
    // The identifier names the data and cache folders, so an empty one would leave the application
    // without folders of its own.
    if (settings.identifier.empty())
        return platform::Error("the application has no identifier");

    auto state = std::make_shared<AppState>();
    state->settings = std::move(settings);
    state->context = std::move(context);
    state->invoke_handler = std::move(builder.invoke_handler);
    state->setup = std::move(builder.setup);
    state->invoke_key = make_invoke_key();
    state->native.reset(new NativeApp);
    auto& native = *state->native;
    // Weak, because the state owns the native part; a strong pointer back would keep both alive
    // forever.
    native.app = state;
    // The building thread counts as the UI thread until app_run_loop names the thread that runs
    // the loop.
    native.ui->set_ui_thread(std::this_thread::get_id());

    auto const& identifier = state->settings.identifier;
    auto data_dir = gtk::data_folder(g_get_user_data_dir(), identifier);
    auto cache_dir = gtk::data_folder(g_get_user_cache_dir(), identifier);
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    // The data manager can be given to a web context only at construction, so it has to exist
    // first.
    native.data_manager = gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    native.web_context = gtk::GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", native.data_manager.get(), nullptr)));
    auto cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(native.web_context.get()),
        cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    auto* security = webkit_web_context_get_security_manager(native.web_context.get());
    // WebKitGTK 2.50 never hands fetches from https pages to a scheme that is not registered as
    // secure; without CORS-enabled the page cannot read the answer.
    for (auto const* scheme : { "ipc", "app" }) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // Local content is the application's own and calls commands as local. Display-isolated, it is
    // shown only where the application puts it (a window's start, a window it opens) or inside
    // and from pages of its own scheme: a remote page can neither frame it, embed it, nor
    // navigate to it.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, "app");
    gtk::register_ipc_scheme(native);
    webkit_web_context_register_uri_scheme(native.web_context.get(), "app", gtk::serve_asset, &native, nullptr);

    auto script = state->settings.page_api_script.empty() ? std::string(page_api_script()) : state->settings.page_api_script;
    // The page script carries the same key that the ipc handler passes to read_ipc_request, so the
    // two must come from the same state.
    native.page_api_script = gtk::replace_all(std::move(script), "@INVOKE_KEY@", state->invoke_key);
    gtk::set_default_icon(state->settings);
    return App(state);
}

int app_run_loop(App app)
{
    auto& native = gtk::native(app);
    native.ui->set_ui_thread(std::this_thread::get_id());
    gtk::wait_for_window_manager();
    native.loop = g_main_loop_new(nullptr, FALSE);
    native.running = true;
    // Moved out of the state, so the hook lives only for this block. It runs on the UI thread
    // before the loop turns, and dispatcher calls made from it on this thread run directly.
    if (auto setup = std::move(app.state().setup)) {
        auto done = setup(app);
        if (!done) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", done.error().c_str());
            native.running = false;
            native.ui->close();
            // The field is cleared as the reference is dropped, so a later check of it finds null
            // instead of a freed loop.
            g_main_loop_unref(std::exchange(native.loop, nullptr));
            return 1;
        }
    }
    // An exit request may have been handled while waiting for the window manager. Quitting has no
    // effect on a loop that is not yet running, so the recorded code is what prevents the run.
    if (!native.exit_code)
        g_main_loop_run(native.loop);
    native.running = false;
    native.ui->close();
    g_main_loop_unref(std::exchange(native.loop, nullptr));
    return native.exit_code.value_or(0);
}

void app_run(App app)
{
    int code = app_run_loop(std::move(app));
    // _Exit flushes no streams and runs no exit handlers or static destructors, so buffered output
    // must be written first.
    std::fflush(stdout);
    std::fflush(stderr);
    // The runtime's threads may still be inside their work; they end with the process.
    std::_Exit(code);
}

platform::Result<void> app_request_exit(App const& app, int code)
{
    auto& native = gtk::native(app);
    // Weak, so a queued exit request does not keep the state alive.
    std::weak_ptr<AppState> weak = app.shared_state();
    bool posted = native.ui->post([weak, code] {
        auto state = weak.lock();
        if (!state)
            return;
        auto& native = *state->native;
        // The first request wins: codes 3 and then 0 end the process with 3.
        if (!native.exit_code)
            native.exit_code = code;
        if (native.loop)
            g_main_loop_quit(native.loop);
    });
    if (!posted)
        return platform::Error("the event loop is not running");
    return {};
}

// From here on posting fails, queued jobs are dropped and their waiters get an error. Calls made
// on the UI thread itself still run.
void app_cleanup_before_exit(App const& app)
{
    gtk::native(app).ui->close();
}

std::optional<WebviewWindow> app_get_webview_window(App const& app, std::string_view label)
{
    std::string wanted(label);
    // Capturing by reference works because the call does not return before the job has run or been
    // dropped. The answer tells only that the window existed at that moment; a closed dispatcher
    // reads as no window.
    auto found = gtk::native(app).ui->call<bool>([&app, &wanted]() -> platform::Result<bool> {
        return gtk::find_window(gtk::native(app), wanted) != nullptr;
    });
    if (!found || !*found)
        return std::nullopt;
    return WebviewWindow(app, wanted);
}

std::vector<std::string> app_window_labels(App const& app)
{
    auto labels = gtk::native(app).ui->call<std::vector<std::string>>([&app]() -> platform::Result<std::vector<std::string>> {
        std::vector<std::string> labels;
        for (auto const& record : gtk::native(app).windows)
            labels.push_back(record->label);
        return labels;
    });
    // A closed dispatcher gives an empty list, the same as an application without windows.
    return labels ? *labels : std::vector<std::string>();
}

platform::Result<void> native_emit_to_pages(App const& app, std::optional<std::string> window_label, std::string const& message_json)
{
    std::weak_ptr<AppState> weak = app.shared_state();
    // Captures copies, since the job may run after the caller has returned. Without a label, every
    // window is considered.
    auto deliver = [weak, window_label = std::move(window_label), message_json] {
        auto state = weak.lock();
        if (!state)
            return;
        auto body = dispatch_event_script();
        for (auto const& record : state->native->windows) {
            if (window_label && record->label != *window_label)
                continue;
            // The page on top may have changed since the listener registered: a document whose
            // origin may not listen gets nothing, and the page API drops an event that reaches a
            // document of another origin than the one named here while the page changes.
            char const* address = webkit_web_view_get_uri(record->webview);
            auto origin = event_recipient_origin(*state, record->label, address ? address : "");
            if (!origin)
                continue;
            // Origin and message travel as named arguments of the script, not as text pasted into
            // it, so they need no escaping.
            GVariantDict arguments;
            g_variant_dict_init(&arguments, nullptr);
            g_variant_dict_insert(&arguments, "origin", "s", origin->c_str());
            g_variant_dict_insert(&arguments, "message", "s", message_json.c_str());
            webkit_web_view_call_async_javascript_function(record->webview, body.data(), gssize(body.size()),
                g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    };
    auto& ui = *gtk::native(app).ui;
    // On the UI thread the event is delivered at once and may overtake events still queued by
    // other threads. From another thread, success means only that it was queued.
    if (ui.on_ui_thread()) {
        deliver();
        return {};
    }
    if (!ui.post(std::move(deliver)))
        return platform::Error("the event loop has ended");
    return {};
}

} // namespace framework
