#include "src/main/window_commands.hpp"

#include "platform/url.hpp"
#include "src/main/main_window.hpp"
#include "src/main/panel.hpp"

#include <algorithm>

namespace velro {

namespace {

constexpr double DEFAULT_WIDTH = 1280;
constexpr double DEFAULT_HEIGHT = 800;
constexpr double MAX_WIDTH = 7680;
constexpr double MAX_HEIGHT = 4320;
constexpr std::size_t MAX_LABEL_LENGTH = 48;
constexpr std::string_view DEFAULT_WINDOW_TITLE = "ولرو";

framework::LogicalSize size_within(std::optional<double> width, std::optional<double> height,
                                   framework::LogicalSize smallest)
{
    return { std::clamp(width.value_or(DEFAULT_WIDTH), smallest.width, MAX_WIDTH),
             std::clamp(height.value_or(DEFAULT_HEIGHT), smallest.height, MAX_HEIGHT) };
}

bool is_label_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Runs one operation on the window. The steps whose result is ignored are best effort (leaving
// fullscreen before a resize, showing before focusing); the last one decides the answer.
platform::Result<void> run_window_op(framework::WebviewWindow const& window, std::string_view op,
                                     std::optional<double> width, std::optional<double> height)
{
    if (op == "size") {
        (void)framework::window_set_fullscreen(window, false);
        (void)framework::window_unmaximize(window);
        auto resized = framework::window_set_size(window, window_ctl_size(width, height));
        if (resized)
            (void)framework::window_center(window);
        return resized;
    }
    if (op == "close")
        return framework::window_close(window);
    if (op == "front") {
        (void)framework::window_show(window);
        return framework::window_set_focus(window);
    }
    if (op == "framed")
        return framework::window_set_decorations(window, true);
    if (op == "frameless")
        return framework::window_set_decorations(window, false);
    if (op == "maximize")
        return framework::window_maximize(window);
    if (op == "fullscreen")
        return framework::window_set_fullscreen(window, true);
    return platform::Error("velro_window_ctl: unknown op");
}

} // namespace

framework::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height)
{
    return size_within(width, height, { 320, 240 });
}

framework::LogicalSize open_window_size(std::optional<double> width, std::optional<double> height)
{
    return size_within(width, height, { 480, 360 });
}

std::string open_window_label(std::optional<std::string> const& requested)
{
    std::string label;
    for (char c : requested.value_or(std::string(DEFAULT_WINDOW_LABEL))) {
        if (label.size() == MAX_LABEL_LENGTH)
            break;
        if (is_label_character(c))
            label += c;
    }
    return label.empty() ? std::string(DEFAULT_WINDOW_LABEL) : label;
}

bool is_main_panel(framework::WebviewWindow const& window, std::string_view caller_origin)
{
    auto builtin = platform::url_parse(BUILTIN_PANEL_URL);
    auto caller = platform::url_parse(caller_origin);
    return builtin && caller && is_https_on_host_of(*caller, *builtin) && is_main_panel(window);
}

bool is_main_panel(framework::WebviewWindow const& window)
{
    auto builtin = platform::url_parse(BUILTIN_PANEL_URL);
    auto current = framework::webview_current_url(window);
    return current && builtin && is_https_on_host_of(*current, *builtin) && window.label() == MAIN_WINDOW_LABEL;
}

namespace {

struct RequestedSize {
    std::optional<double> width;
    std::optional<double> height;
};

platform::Result<RequestedSize> read_requested_size(framework::Invoke const& call)
{
    auto width = framework::ipc_arg_optional_f64(call, "width");
    if (!width)
        return platform::Error(width.error());
    auto height = framework::ipc_arg_optional_f64(call, "height");
    if (!height)
        return platform::Error(height.error());
    return RequestedSize { *width, *height };
}

framework::InvokeResult window_ctl(framework::Invoke const& call)
{
    auto window = framework::ipc_arg_calling_window(call);
    if (!window)
        return platform::Error(window.error());
    auto op = framework::ipc_arg_string(call, "op");
    if (!op)
        return platform::Error(op.error());
    // Read for every operation, so a bad one is refused even where it is not used.
    auto size = read_requested_size(call);
    if (!size)
        return platform::Error(size.error());
    auto done = run_window_op(*window, *op, size->width, size->height);
    if (!done)
        return platform::Error(done.error());
    return framework::ipc_result_null();
}

framework::InvokeResult open_window(framework::Invoke const& call)
{
    auto app = framework::ipc_arg_app_handle(call);
    auto url = framework::ipc_arg_string(call, "url");
    if (!url)
        return platform::Error(url.error());
    auto size = read_requested_size(call);
    if (!size)
        return platform::Error(size.error());
    auto requested_label = framework::ipc_arg_optional_string(call, "label");
    if (!requested_label)
        return platform::Error(requested_label.error());
    auto title = framework::ipc_arg_optional_string(call, "title");
    if (!title)
        return platform::Error(title.error());

    auto checked = parse_panel_host_address(*url, { "velro_open_window: no panel address", "velro_open_window: bad address",
                                                    "velro_open_window: foreign host refused" });
    if (!checked)
        return platform::Error(checked.error());

    std::string label = open_window_label(*requested_label);
    if (auto existing = framework::app_get_webview_window(app, label)) {
        (void)framework::window_show(*existing);
        (void)framework::window_set_focus(*existing);
        return framework::ipc_result_null();
    }

    auto builder = framework::window_builder_new(app, label, framework::WebviewUrl::external(checked->address));
    framework::window_builder_title(builder, title->value_or(std::string(DEFAULT_WINDOW_TITLE)));
    auto inner = open_window_size(size->width, size->height);
    framework::window_builder_inner_size(builder, inner.width, inner.height);
    framework::window_builder_focused(builder, true);
    // Further windows always carry the built-in panel address, whatever the main window started
    // on, and no boot language; they get neither the offline page nor the sign-out watch.
    framework::window_builder_initialization_script(builder, extra_window_script(platform::url_to_text(checked->panel)));
    auto window = framework::window_builder_build(std::move(builder));
    if (!window)
        return platform::Error(window.error());
    (void)framework::window_set_focus(*window);
    return framework::ipc_result_null();
}

} // namespace

void velro_window_ctl(framework::Invoke call)
{
    framework::ipc_respond(call, window_ctl(call));
}

void velro_open_window(framework::Invoke call)
{
    framework::ipc_respond(call, open_window(call));
}

} // namespace velro
