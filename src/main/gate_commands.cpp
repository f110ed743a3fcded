#include "src/main/gate_commands.hpp"

#include "platform/process.hpp"
#include "platform/url.hpp"
#include "src/main/panel.hpp"
#include "src/main/window_commands.hpp"

namespace velro {

namespace {

// The calling window, when it is the application's own page; else the refusal with the text.
platform::Result<framework::WebviewWindow> own_page(framework::Invoke const& call, std::string_view refusal)
{
    auto window = framework::ipc_arg_calling_window(call);
    if (!window)
        return platform::Error(window.error());
    if (!is_main_panel(*window, call.origin))
        return platform::Error(std::string(refusal));
    return window;
}

framework::InvokeResult gate_open(framework::Invoke const& call)
{
    auto window = own_page(call, "gate: not the application's own page");
    if (!window)
        return platform::Error(window.error());
    auto shown = framework::window_show(*window);
    if (!shown)
        return platform::Error(shown.error());
    return framework::ipc_result_null();
}

framework::InvokeResult open_app_window(framework::Invoke const& call)
{
    auto url = framework::ipc_arg_string(call, "url");
    if (!url)
        return platform::Error(url.error());
    auto checked = parse_panel_host_address(*url, { "velro_open_app_window: no panel address", "bad address", "foreign host refused" });
    if (!checked)
        return platform::Error(checked.error());
    auto program = platform::current_exe_path();
    if (!program)
        return platform::Error(program.error());
    // The parser's serialisation, not the page's text: the new instance gets one argument that
    // is certainly an https address on the panel's host, never an option of its own.
    auto started = platform::process_spawn({ program->string(), { platform::url_to_text(checked->address) } });
    if (!started)
        return platform::Error(started.error());
    return framework::ipc_result_null();
}

} // namespace

void velro_app_ready(framework::Invoke& call)
{
    // Nothing changes: the answer only tells the page whether it is the application's own.
    auto window = own_page(call, "ready: not the application's own page");
    framework::ipc_respond(call, window ? framework::ipc_result_null() : platform::Error(window.error()));
}

void velro_gate_open(framework::Invoke& call)
{
    framework::ipc_respond(call, gate_open(call));
}

void velro_open_app_window(framework::Invoke& call)
{
    framework::ipc_respond(call, open_app_window(call));
}

} // namespace velro
