#pragma once

// Windows and their web views. Every window holds exactly one web view and both carry the
// window's label. Every operation may be called from any thread: off the UI thread it is posted
// to the UI thread and waits for its answer there, so operations from one thread take effect in
// the order they were made.

#include "framework/app.hpp"
#include "platform/result.hpp"
#include "platform/url.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// Logical (DPI-independent) units.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

// Where a window's web view starts: an external address, or an asset of the application served
// from the local-content address.
struct WebviewUrl {
    enum class Kind { External, App };
    Kind kind = Kind::App;
    std::string text;

    static WebviewUrl external(platform::Url const& url) { return { Kind::External, platform::url_to_text(url) }; }
    static WebviewUrl app(std::string path) { return { Kind::App, std::move(path) }; }
};

class WindowBuilder {
public:
    WindowBuilder(App app, std::string label, WebviewUrl url);

    App app;
    std::string label;
    WebviewUrl url;
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    bool maximized = false;
    bool focused = true;
    bool visible = true;
    bool decorations = true;
    // Whether the framework may take items dropped on the web view for a native handler of its
    // own. This backend has none, so the setting changes nothing here: dropped items always reach
    // the page's own drag-and-drop events through the engine's drop target.
    bool drag_drop_handler = true;
    std::vector<std::string> initialization_scripts;
};

// A handle of a window by label; copies are cheap and usable from any thread. Operations on a
// window that has closed answer an error.
class WebviewWindow {
public:
    WebviewWindow(App app, std::string label);

    App const& app() const { return m_app; }
    std::string const& label() const { return m_label; }

private:
    App m_app;
    std::string m_label;
};

WindowBuilder window_builder_new(App const& app, std::string label, WebviewUrl url);
WindowBuilder& window_builder_title(WindowBuilder& builder, std::string title);
WindowBuilder& window_builder_inner_size(WindowBuilder& builder, double width, double height);
WindowBuilder& window_builder_min_inner_size(WindowBuilder& builder, double width, double height);
WindowBuilder& window_builder_maximized(WindowBuilder& builder, bool maximized);
WindowBuilder& window_builder_focused(WindowBuilder& builder, bool focused);
WindowBuilder& window_builder_visible(WindowBuilder& builder, bool visible);
WindowBuilder& window_builder_decorations(WindowBuilder& builder, bool decorations);
// No native drop handling of the framework's own: items dragged onto the web view reach the
// page's drag-and-drop events (dragenter, dragover, drop), which the engine's drop target fires.
WindowBuilder& window_builder_disable_drag_drop(WindowBuilder& builder);
// Runs at the start of every document of the web view, child frames included, after the page
// API script and the scripts added before it.
WindowBuilder& window_builder_initialization_script(WindowBuilder& builder, std::string script);
// An error when the label is empty or already taken, or the start address is unusable.
platform::Result<WebviewWindow> window_builder_build(WindowBuilder builder);

platform::Result<void> window_set_fullscreen(WebviewWindow const& window, bool fullscreen);
platform::Result<void> window_maximize(WebviewWindow const& window);
platform::Result<void> window_unmaximize(WebviewWindow const& window);
platform::Result<void> window_set_size(WebviewWindow const& window, LogicalSize inner_size);
platform::Result<void> window_center(WebviewWindow const& window);
platform::Result<void> window_close(WebviewWindow const& window);
platform::Result<void> window_show(WebviewWindow const& window);
platform::Result<void> window_set_focus(WebviewWindow const& window);
platform::Result<void> window_set_decorations(WebviewWindow const& window, bool decorations);
platform::Result<void> window_set_title(WebviewWindow const& window, std::string const& title);

// What a window is like now, as GTK reports it.
struct WindowInfo {
    std::string title;
    LogicalSize inner_size;
    LogicalSize outer_size;
    LogicalPosition inner_position;
    LogicalPosition outer_position;
    double scale_factor = 1;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool focused = false;
    bool visible = false;
    bool minimized = false;
    bool resizable = true;
};

platform::Result<WindowInfo> window_info(WebviewWindow const& window);

// Labels of every open window, in the order they were built.
std::vector<std::string> app_window_labels(App const& app);

struct WindowEvent {
    enum class Kind { Focused, Moved, Resized, CloseRequested, Destroyed };
    Kind kind;
    // For Focused: whether the window gained (true) or lost (false) the focus.
    bool focused = false;
    LogicalPosition position;
    LogicalSize size;
};

using WindowEventListener = std::function<void(WindowEvent const&)>;

// Adds a listener of the window's events; it runs on the UI thread until the window is gone.
platform::Result<void> window_on_event(WebviewWindow const& window, WindowEventListener listener);

// The web view's current address; an error when the window is gone or shows no address.
platform::Result<platform::Url> webview_current_url(WebviewWindow const& window);
platform::Result<void> webview_navigate(WebviewWindow const& window, platform::Url const& url);
// Clears every kind of website data of the application's store (cookies, storage, caches).
platform::Result<void> webview_clear_browsing_data(WebviewWindow const& window);

class NativeWebview;

// Hands the native web view to the closure on the UI thread, later (posted, not awaited).
platform::Result<void> webview_with_native(WebviewWindow const& window, std::function<void(NativeWebview&)> closure);

} // namespace framework
