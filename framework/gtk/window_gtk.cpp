/*
 * Builds and drives the application's GTK windows, each holding one WebKitGTK web view. A
 * WindowBuilder only gathers settings; window_builder_build creates the widgets on the UI thread,
 * once the event loop runs, and puts a WindowRecord into the application's window list. Calls on
 * an open window name it by its label: with_record finds the record on the UI thread and runs the
 * operation there. GTK signals come back through handlers that update the record and call its
 * listeners. Destroying a window drops its record, and losing the last one ends the loop.
 */
#include "framework/gtk/native_app.hpp"
#include "framework/gtk/web_error_status.hpp"
#include "framework/ipc_request.hpp"

#include <gdk/gdkx.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace framework {

WindowBuilder::WindowBuilder(App app_, std::string label_, WebviewUrl url_)
    : app(std::move(app_))
    , label(std::move(label_))
    , url(std::move(url_))
{
}

// Holds the application and a label, but no widget. A handle can therefore outlive its window:
// each operation looks the label up again and answers "window not found" once the record is gone.
WebviewWindow::WebviewWindow(App app, std::string label)
    : m_app(std::move(app))
    , m_label(std::move(label))
{
}

// Checks nothing: an empty or duplicate label and a bad address are refused only when the window
// is built.
WindowBuilder window_builder_new(App const& app, std::string label, WebviewUrl url)
{
    return WindowBuilder(app, std::move(label), std::move(url));
}

// Like the other setters, changes the builder in place and returns the same object for chaining.
// No widget exists yet, so nothing here needs the UI thread.
WindowBuilder& window_builder_title(WindowBuilder& builder, std::string title)
{
    builder.title = std::move(title);
    return builder;
}

// The size is of the content, without the frame. It is stored as given; pixels rounds it at build
// time.
WindowBuilder& window_builder_inner_size(WindowBuilder& builder, double width, double height)
{
    builder.inner_size = LogicalSize { width, height };
    return builder;
}

WindowBuilder& window_builder_min_inner_size(WindowBuilder& builder, double width, double height)
{
    builder.min_inner_size = LogicalSize { width, height };
    return builder;
}

// Applied before the window is first shown, so that it can open maximised.
WindowBuilder& window_builder_maximized(WindowBuilder& builder, bool maximized)
{
    builder.maximized = maximized;
    return builder;
}

// Counts only for a window that is also built visible; build_on_ui does not look at it for a
// hidden one.
WindowBuilder& window_builder_focused(WindowBuilder& builder, bool focused)
{
    builder.focused = focused;
    return builder;
}

// With false the window is still built and its page still loads; window_show brings it up later.
WindowBuilder& window_builder_visible(WindowBuilder& builder, bool visible)
{
    builder.visible = visible;
    return builder;
}

WindowBuilder& window_builder_decorations(WindowBuilder& builder, bool decorations)
{
    builder.decorations = decorations;
    return builder;
}

WindowBuilder& window_builder_disable_drag_drop(WindowBuilder& builder)
{
    builder.drag_drop_handler = false;
    return builder;
}

// Scripts add up instead of replacing each other. They are handed to the engine in the order of
// these calls, after the page API script if the settings ask for that one.
WindowBuilder& window_builder_initialization_script(WindowBuilder& builder, std::string script)
{
    builder.initialization_scripts.push_back(std::move(script));
    return builder;
}

namespace gtk {

namespace {

// Rounds to the nearest whole pixel, but never below 1: 799.5 gives 800, and 0.3 gives 1 instead
// of 0. on_configure compares sizes through this same rounding, so both sides must keep using it.
int pixels(double logical)
{
    return std::max(1, int(std::lround(logical)));
}

void notify(WindowRecord& record, WindowEvent const& event)
{
    // Copied: a listener may add listeners.
    auto listeners = record.listeners;
    // A listener added during the loop is first called for the next event, since only the copy is
    // walked.
    for (auto const& listener : listeners)
        listener(event);
}

// How long a centring waits for the window manager to give the window its requested size.
constexpr gint64 CENTER_SETTLE_MICROSECONDS = 2000000;

// Moves the window, frame included, to the middle of the work area of its monitor.
platform::Result<void> center_now(WindowRecord& record)
{
    auto* gtk_window = GTK_WINDOW(record.window);
    auto* display = gtk_widget_get_display(record.window);
    auto* gdk_window = gtk_widget_get_window(record.window);
    // A window that is not realized has no GdkWindow and so no monitor of its own; the primary
    // monitor stands in. GDK may know no primary one either, hence the fallback to the first
    // monitor below.
    auto* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return platform::Error("no monitor to center the window on");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(gtk_window, &width, &height);
    // Just after a resize request GTK can still report the old size, so the requested one is used
    // for the sum. on_configure centres again when the window has really reached it.
    if (record.requested_size) {
        width = pixels(record.requested_size->width);
        height = pixels(record.requested_size->height);
    }
    // The frame's extra size, so that the whole window and not only its content is centred.
    int frame_width = 0, frame_height = 0;
    if (gdk_window) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        int current_width = gdk_window_get_width(gdk_window), current_height = gdk_window_get_height(gdk_window);
        // The extents cover the frame and the content, so the difference is the frame alone; it is
        // clamped at 0 in case the two measures do not agree yet.
        frame_width = std::max(0, frame.width - current_width);
        frame_height = std::max(0, frame.height - current_height);
    }
    // With a work area 1920 wide starting at x = 0, a width of 800 and a frame of 10, x becomes
    // (1920 - 800 - 10) / 2 = 555. A window larger than the area would give a negative offset; the
    // clamp puts it at the area's left or top edge, so its title bar stays reachable. Adding
    // area.x and area.y keeps it on its own monitor.
    gtk_window_move(gtk_window, area.x + std::max(0, (area.width - width - frame_width) / 2),
        area.y + std::max(0, (area.height - height - frame_height) / 2));
    return {};
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    notify(*static_cast<WindowRecord*>(data), { WindowEvent::Kind::Focused, true, {}, {} });
    // FALSE lets GTK's own focus handling run as well, which keeps the active state that
    // window_info reads.
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    notify(*static_cast<WindowRecord*>(data), { WindowEvent::Kind::Focused, false, {}, {} });
    return FALSE;
}

// Finishes a pending centring, then reports position and size. One configure event gives both a
// Moved and a Resized, even if only one of them changed.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto& record = *static_cast<WindowRecord*>(data);
    // The centring stays pending while the window is fullscreen or maximised, or has not reached
    // its requested size. After a request for 800 by 600, an event with 1920 by 1080 is passed
    // over and the one with 800 by 600 triggers the move. Without a requested size, the first
    // event outside those two states is enough.
    if (record.center_until && !(record.state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED))
        && (!record.requested_size
            || (event->width == pixels(record.requested_size->width) && event->height == pixels(record.requested_size->height)))) {
        bool in_time = g_get_monotonic_time() <= *record.center_until;
        // Cleared before the move, because moving the window causes another configure event, which
        // would otherwise centre it again. A deadline that has passed is cleared too, without a
        // move, so a late event does not pull the window away from where the user put it.
        record.center_until.reset();
        if (in_time)
            (void)center_now(record);
    }
    notify(record, { WindowEvent::Kind::Moved, false, { double(event->x), double(event->y) }, {} });
    notify(record, { WindowEvent::Kind::Resized, false, {}, { double(event->width), double(event->height) } });
    return FALSE;
}

// Keeps the whole set of state flags, the source for on_configure and for the maximised,
// fullscreen and minimised answers of window_info. They change when this event arrives, not when a
// change is requested.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<WindowRecord*>(data)->state = event->new_window_state;
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    notify(*static_cast<WindowRecord*>(data), { WindowEvent::Kind::CloseRequested, false, {}, {} });
    // FALSE lets GTK go on to its default, destroying the window, which then leads to on_destroy.
    // Listeners are told of the request but have no say in it.
    return FALSE;
}

// What on_destroy needs besides the record: the application's native state, whose list owns that
// record. Freed by the function given when the signal is connected.
struct DestroyContext {
    NativeApp* native;
    WindowRecord* record;
};

void on_destroy(GtkWidget*, gpointer data)
{
    auto context = *static_cast<DestroyContext*>(data);
    auto& windows = context.native->windows;
    // Listeners hear of the end while the record still exists and is in the list. The erase after
    // it frees the record, so nothing may use that pointer from there on.
    notify(*context.record, { WindowEvent::Kind::Destroyed, false, {}, {} });
    std::erase_if(windows, [&](auto const& record) { return record.get() == context.record; });
    // The loop ends with its last window.
    if (windows.empty() && context.native->loop && context.native->running)
        g_main_loop_quit(context.native->loop);
}

// Runs before on_load_failed and leaves it the certificate's faults, together with the address
// they belong to.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data)
{
    // Kept for the load-failed that follows for the same load (WebKitGTK 2.50 emits it when this
    // signal is not handled), whose GError says only that the certificate was refused.
    static_cast<WindowRecord*>(data)->certificate_errors = { uri ? uri : "", errors };
    return FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto& record = *static_cast<WindowRecord*>(data);
    std::string address = uri ? uri : "";
    // Taken out of the record whatever the outcome, so that one load's certificate faults cannot
    // colour a later failure.
    auto certificate = std::exchange(record.certificate_errors, {});
    // The faults count only if they were reported for this very address; otherwise the status is
    // worked out as if there were none.
    auto status = web_error_status(*error, certificate.uri == address ? certificate.errors : GTlsCertificateFlags(0));
    // No failure to reach the site: the page on screen stays, and the engine shows no error page
    // of its own in its place.
    if (!status)
        return TRUE;
    LoadFailure failure { std::move(address), *status, error->message ? error->message : "" };
    // Copied, as in notify, so that a handler may register another one while the loop runs.
    auto handlers = record.load_failed_handlers;
    bool handled = false;
    for (auto const& handler : handlers)
        handled = handler(failure) || handled;
    // True keeps the engine from showing its own error page; false, also the result with no
    // handlers, leaves that page to the engine.
    return handled;
}

// Ends the launch begun by open_with_desktop and owns the scheme string passed to it, which is
// freed on return. A failure is only printed, since the navigation was already decided.
void on_launched(GObject*, GAsyncResult* result, gpointer data)
{
    g_autofree char* scheme = static_cast<char*>(data);
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error))
        std::fprintf(stderr, "no desktop handler opened the %s: link: %s\n", scheme, error->message);
}

// Hands the address to the desktop's default handler of its scheme. GIO looks the handler up and
// starts it asynchronously, so the UI thread never waits for either.
void open_with_desktop(WebKitWebView* view, char const* uri, char const* scheme)
{
    auto context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view))));
    // The caller frees its scheme when it returns, long before the launch may finish, so the
    // callback gets its own copy.
    g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(context.get()), nullptr, on_launched, g_strdup(scheme));
}

// Mail and telephone links belong to the desktop, as in a browser. Only the user's own click may
// start another program: a page cannot launch handlers on its own, or in a loop. Every other
// address is the engine's: one it cannot show fails as such, which is no load failure.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Response decisions are left to the engine. New-window actions are included because a mail
    // link may ask for a new window.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Null for a missing address or one without a valid scheme; both go on to the engine.
    g_autofree char* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    if (!scheme || (std::string_view(scheme) != "mailto" && std::string_view(scheme) != "tel"))
        return FALSE;
    if (webkit_navigation_action_is_user_gesture(action))
        open_with_desktop(view, uri, scheme);
    // Ignored with or without a click: a mailto address opened by a script starts nothing and does
    // not reach the engine either. TRUE tells WebKit that the decision has been made here.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The pointer is borrowed from the window list and ends with the window, so use it on the UI
// thread and do not keep it.
platform::Result<WindowRecord*> window_record(App const& app, std::string const& label)
{
    if (auto* record = find_window(native(app), label))
        return record;
    return platform::Error(fmt::format("window not found: {}", label));
}

// Runs the operation on the window's record on the UI thread and answers its result.
template<typename T>
platform::Result<T> with_record(WebviewWindow const& window, std::function<platform::Result<T>(WindowRecord&)> operation)
{
    App const& app = window.app();
    std::string const& label = window.label();
    // The lambda refers to the caller's locals; that holds because call returns only with the
    // operation's result. Handing it to something that returns early, like post, would leave these
    // references dangling.
    return native(app).ui->call<T>([&app, &label, &operation]() -> platform::Result<T> {
        auto record = window_record(app, label);
        if (!record)
            return platform::Error(record.error());
        return operation(**record);
    });
}

// Short form of with_record for operations that need just the GtkWindow and cannot fail; the one
// error left is an unknown label.
platform::Result<void> on_window(WebviewWindow const& window, std::function<void(GtkWindow*)> operation)
{
    return with_record<void>(window, [&operation](WindowRecord& record) -> platform::Result<void> {
        operation(GTK_WINDOW(record.window));
        return {};
    });
}

// External addresses pass unchanged. Others are paths under the local content origin, with leading
// slashes dropped so that exactly one follows the origin: "/index.html" and "index.html" give the
// same address, and an empty path gives the origin and a slash.
std::string start_address(WebviewUrl const& url)
{
    if (url.kind == WebviewUrl::Kind::External)
        return url.text;
    std::string_view path = url.text;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return fmt::format("{}/{}", LOCAL_CONTENT_ORIGIN, path);
}

void add_script(WebKitUserContentManager* manager, std::string const& source)
{
    // Injected into every frame, not just the top one, and before the document's own scripts. The
    // two null lists mean no address is singled out or left out.
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference, so this one is given back.
    webkit_user_script_unref(script);
}

// Does all its checks before creating any widget, so a refused build leaves nothing behind. Labels
// must be unique because every later call finds its window by label.
platform::Result<WebviewWindow> build_on_ui(WindowBuilder& builder)
{
    auto& native = gtk::native(builder.app);
    if (builder.label.empty())
        return platform::Error("a window needs a label");
    if (find_window(native, builder.label))
        return platform::Error(fmt::format("a window with the label `{}` already exists", builder.label));
    if (!native.running)
        return platform::Error("windows are built once the event loop runs");
    auto address = start_address(builder.url);
    // The engine reads addresses as the URL standard does; GLib's stricter reader would refuse
    // usable ones ("?off=50%").
    if (builder.url.kind == WebviewUrl::Kind::External && !platform::url_parse(address))
        return platform::Error(fmt::format("invalid start address: {}", address));

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Added before the builder's scripts, so that those can rely on the page API being there.
    if (builder.app.state().settings.global_script_api)
        add_script(content.get(), native.page_api_script);
    for (auto const& script : builder.initialization_scripts)
        add_script(content.get(), script);

    auto record = std::make_unique<WindowRecord>();
    record->label = builder.label;
    record->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", native.web_context.get(),
        "user-content-manager", content.get(), nullptr));
    record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(record->window);
    gtk_window_set_title(window, builder.title.c_str());
    if (builder.inner_size) {
        gtk_window_set_default_size(window, pixels(builder.inner_size->width), pixels(builder.inner_size->height));
        // Remembered for centring, which needs the size asked for even before the window has it.
        record->requested_size = builder.inner_size;
    }
    if (builder.min_inner_size) {
        GdkGeometry hints {};
        // Only the two minimum fields are filled; GDK_HINT_MIN_SIZE tells GTK to read no others.
        hints.min_width = pixels(builder.min_inner_size->width);
        hints.min_height = pixels(builder.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, builder.decorations);
    if (builder.maximized)
        gtk_window_maximize(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->webview));

    // The record lives on the heap, so this address stays valid when the unique_ptr moves into the
    // list below. After that move the local record is null and only raw may be used.
    auto* raw = record.get();
    g_signal_connect(record->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
    g_signal_connect(record->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
    g_signal_connect(record->window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(record->window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(record->window, "delete-event", G_CALLBACK(on_delete), raw);
    // The extra function deletes the context when GTK drops the handler, so on_destroy must not
    // delete it.
    g_signal_connect_data(record->window, "destroy", G_CALLBACK(on_destroy), new DestroyContext { &native, raw },
        [](gpointer data, GClosure*) { delete static_cast<DestroyContext*>(data); }, GConnectFlags(0));
    g_signal_connect(record->webview, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(record->webview, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), raw);
    g_signal_connect(record->webview, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    native.windows.push_back(std::move(record));

    // Loading starts only after the signals are connected and the record is listed, so even a
    // failure of the start address reaches on_load_failed.
    webkit_web_view_load_uri(raw->webview, address.c_str());
    if (builder.visible) {
        gtk_widget_show_all(raw->window);
        if (builder.focused) {
            gtk_window_present(window);
            gtk_widget_grab_focus(GTK_WIDGET(raw->webview));
        }
    }
    return WebviewWindow(builder.app, builder.label);
}

} // namespace

// Handlers stay for the life of the record and cannot be removed. Returning true means the failure
// was dealt with and suppresses the engine's own error page.
void NativeWebviewGtk::on_load_failed(std::function<bool(LoadFailure const&)> handler)
{
    m_record.load_failed_handlers.push_back(std::move(handler));
}

// Shows the given HTML under content_uri as its address, so an error page can keep the address
// that failed. No base address is given, so relative links in the HTML do not resolve against
// content_uri.
void NativeWebviewGtk::load_alternate_html(std::string const& html, std::string const& content_uri)
{
    webkit_web_view_load_alternate_html(m_record.webview, html.c_str(), content_uri.c_str(), nullptr);
}

// Empty when the view has no address yet, where WebKit gives null.
std::string NativeWebviewGtk::uri() const
{
    char const* uri = webkit_web_view_get_uri(m_record.webview);
    return uri ? uri : "";
}

// The WebKitWebView itself, borrowed: it belongs to the window, so the caller must not release it
// or keep it past the window's end.
void* NativeWebviewGtk::engine_handle() const
{
    return m_record.webview;
}

} // namespace gtk

// Takes the builder by value and lends it to the UI thread for the length of the call, so it stays
// alive until the window stands or the error is back.
platform::Result<WebviewWindow> window_builder_build(WindowBuilder builder)
{
    auto& ui = *gtk::native(builder.app).ui;
    return ui.call<WebviewWindow>([&builder] { return gtk::build_on_ui(builder); });
}

// Success means that the request was made. The window manager carries it out later, and
// window_info shows it once on_window_state has been told; the same goes for maximising and
// unmaximising.
platform::Result<void> window_set_fullscreen(WebviewWindow const& window, bool fullscreen)
{
    return gtk::on_window(window, [fullscreen](GtkWindow* w) { fullscreen ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}

platform::Result<void> window_maximize(WebviewWindow const& window)
{
    return gtk::on_window(window, [](GtkWindow* w) { gtk_window_maximize(w); });
}

platform::Result<void> window_unmaximize(WebviewWindow const& window)
{
    return gtk::on_window(window, [](GtkWindow* w) { gtk_window_unmaximize(w); });
}

platform::Result<void> window_set_size(WebviewWindow const& window, LogicalSize inner_size)
{
    // Refused before any thread switch: lround has no usable result for NaN or infinity. Small
    // positive sizes pass, and pixels raises them to 1.
    if (!std::isfinite(inner_size.width) || !std::isfinite(inner_size.height) || inner_size.width <= 0 || inner_size.height <= 0)
        return platform::Error("invalid window size");
    return gtk::with_record<void>(window, [inner_size](gtk::WindowRecord& record) -> platform::Result<void> {
        // Stored before the resize, so that a pending centring waits for the new size and not the
        // old one.
        record.requested_size = inner_size;
        gtk_window_resize(GTK_WINDOW(record.window), gtk::pixels(inner_size.width), gtk::pixels(inner_size.height));
        return {};
    });
}

platform::Result<void> window_center(WebviewWindow const& window)
{
    return gtk::with_record<void>(window, [](gtk::WindowRecord& record) -> platform::Result<void> {
        // A window that leaves fullscreen or maximised gets its frame back only once the window
        // manager has acted, so the frame measured now can be wrong: centre again when it has.
        record.center_until = g_get_monotonic_time() + gtk::CENTER_SETTLE_MICROSECONDS;
        return gtk::center_now(record);
    });
}

// Takes the same way as the user's close button: GTK sends delete-event, listeners get
// CloseRequested, and then the window is destroyed.
platform::Result<void> window_close(WebviewWindow const& window)
{
    return gtk::on_window(window, [](GtkWindow* w) { gtk_window_close(w); });
}

// Shows the web view too, which matters for a window built hidden, whose children were never
// shown.
platform::Result<void> window_show(WebviewWindow const& window)
{
    return gtk::on_window(window, [](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
}

platform::Result<void> window_set_focus(WebviewWindow const& window)
{
    return gtk::on_window(window, [](GtkWindow* w) {
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
        // The X server's time, so that the window manager's focus-stealing guard lets it through.
        guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(w, time);
    });
}

platform::Result<void> window_set_decorations(WebviewWindow const& window, bool decorations)
{
    return gtk::on_window(window, [decorations](GtkWindow* w) { gtk_window_set_decorated(w, decorations); });
}

platform::Result<void> window_set_title(WebviewWindow const& window, std::string const& title)
{
    return gtk::on_window(window, [&title](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

platform::Result<WindowInfo> window_info(WebviewWindow const& window)
{
    return gtk::with_record<WindowInfo>(window, [](gtk::WindowRecord& record) -> platform::Result<WindowInfo> {
        auto* w = GTK_WINDOW(record.window);
        WindowInfo info;
        char const* title = gtk_window_get_title(w);
        info.title = title ? title : "";
        int width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(w, &width, &height);
        info.inner_size = { double(width), double(height) };
        // Without a GdkWindow there is no frame to measure, so the outer size equals the inner one
        // and the positions keep their defaults.
        info.outer_size = info.inner_size;
        if (auto* gdk_window = gtk_widget_get_window(record.window)) {
            // The origin is that of the content, the frame extents that of the whole window: with
            // a title bar 30 high, an outer y of 100 goes with an inner y of 130.
            gdk_window_get_origin(gdk_window, &x, &y);
            info.inner_position = { double(x), double(y) };
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk_window, &frame);
            info.outer_position = { double(frame.x), double(frame.y) };
            info.outer_size = { double(frame.width), double(frame.height) };
        }
        info.scale_factor = gtk_widget_get_scale_factor(record.window);
        // The flags come from the last window-state event, so a request made just before this call
        // may not show yet.
        info.maximized = record.state & GDK_WINDOW_STATE_MAXIMIZED;
        info.fullscreen = record.state & GDK_WINDOW_STATE_FULLSCREEN;
        info.minimized = record.state & GDK_WINDOW_STATE_ICONIFIED;
        info.decorated = gtk_window_get_decorated(w);
        info.focused = gtk_window_is_active(w);
        info.visible = gtk_widget_get_visible(record.window);
        info.resizable = gtk_window_get_resizable(w);
        return info;
    });
}

// The listener hears events from now on; earlier ones are not repeated. It stays until the
// window's record is dropped, and it runs on the UI thread, so a slow one holds up the interface.
platform::Result<void> window_on_event(WebviewWindow const& window, WindowEventListener listener)
{
    return gtk::with_record<void>(window, [&listener](gtk::WindowRecord& record) -> platform::Result<void> {
        record.listeners.push_back(std::move(listener));
        return {};
    });
}

platform::Result<platform::Url> webview_current_url(WebviewWindow const& window)
{
    return gtk::with_record<platform::Url>(window, [](gtk::WindowRecord& record) -> platform::Result<platform::Url> {
        // The string belongs to the web view and may change with the next navigation, so it is
        // parsed here on the UI thread and not handed out.
        char const* uri = webkit_web_view_get_uri(record.webview);
        if (!uri)
            return platform::Error("the web view has no address");
        return platform::url_parse(uri);
    });
}

// Success means only that loading has begun. A page that cannot be reached is reported later,
// through on_load_failed.
platform::Result<void> webview_navigate(WebviewWindow const& window, platform::Url const& url)
{
    auto text = platform::url_to_text(url);
    return gtk::with_record<void>(window, [&text](gtk::WindowRecord& record) -> platform::Result<void> {
        webkit_web_view_load_uri(record.webview, text.c_str());
        return {};
    });
}

// Clears through the application's data manager, not through the one web view, and answers only
// when WebKit has finished.
platform::Result<void> webview_clear_browsing_data(WebviewWindow const& window)
{
    App const& app = window.app();
    auto& native = gtk::native(app);
    if (!gtk::find_window(native, window.label()) && native.ui->on_ui_thread())
        return platform::Error(fmt::format("window not found: {}", window.label()));
    // Weak, so that waiting work does not keep the application's state alive. If the state is gone
    // when the task runs, the caller still gets an answer.
    std::weak_ptr<AppState> weak = app.shared_state();
    return native.ui->call_and_wait_for_done([weak](std::function<void(platform::Result<void>)> done) {
        auto state = weak.lock();
        if (!state) {
            done(platform::Error("the application has ended"));
            return;
        }
        // WebKit's callback takes a plain pointer, so the function goes to the heap. The callback
        // puts it into a unique_ptr first, which frees it on success and on failure.
        auto* callback_data = new std::function<void(platform::Result<void>)>(std::move(done));
        // A time span of 0 means data of any age, not none.
        webkit_website_data_manager_clear(state->native->data_manager.get(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(platform::Result<void>)>> finish(static_cast<std::function<void(platform::Result<void>)>*>(data));
                GError* error = nullptr;
                if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                    (*finish)({});
                } else {
                    // The text is copied before the error is freed.
                    std::string message = error && error->message ? error->message : "clearing failed";
                    g_clear_error(&error);
                    (*finish)(platform::Error(message));
                }
            },
            callback_data);
    });
}

// Posts the closure and returns without waiting, so success means queued, not run. If the window
// is gone by then, the closure is dropped without a word.
platform::Result<void> webview_with_native(WebviewWindow const& window, std::function<void(NativeWebview&)> closure)
{
    App app = window.app();
    auto& native = gtk::native(app);
    std::string label = window.label();
    // Application, label and closure are held by value, because the task may run after this
    // function has returned. The window is looked up only then, so no record pointer is carried
    // across.
    bool posted = native.ui->post([app, label, closure = std::move(closure)] {
        if (auto* record = gtk::find_window(gtk::native(app), label))
            closure(record->native);
    });
    if (!posted)
        return platform::Error("the event loop has ended");
    return {};
}

} // namespace framework
