// The windowed start: everything of the program that needs the web-view framework. It is built as
// a module of its own that main loads only when no command-line mode is asked for, so that the
// modes start without the dynamic linker binding GTK and WebKitGTK (measured: 120 ms of a 130 ms
// state mode went to that).

#include "context/app_context.hpp"
#include "framework/app.hpp"
#include "platform/thread.hpp"
#include "src/main/invoke.hpp"
#include "src/main/panel.hpp"
#include "src/main/setup.hpp"
#include "src/main/startup.hpp"
#include "src/main/windowed.hpp"

#include <memory>
#include <optional>

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 0x800000;

// The context is built on a thread of its own with a large stack, and handed back through the
// join. The asset table is constant data; the thread moves it into the context.
framework::Context build_context_on_thread()
{
    std::optional<framework::Context> context;
    auto assets = velro::embedded_assets_table();
    auto thread = platform::Thread::spawn("app-context", CONTEXT_THREAD_STACK_SIZE, [&context, &assets] {
        context = velro::generated_app_context(std::move(assets));
    });
    if (!thread)
        velro::fatal_start_failure("unable to create thread with 8MiB stack", thread.error());
    thread->join();
    return std::move(*context);
}

} // namespace

extern "C" void velro_windowed_start(std::vector<std::string> const& args)
{
    velro::set_renderer_defaults();
    auto panel_url = std::make_shared<std::string const>(velro::choose_panel_url(args));
    std::string title = velro::window_title();

    auto builder = framework::app_builder_new();
    framework::app_builder_invoke_handler(builder, velro::shell_invoke_handler);
    framework::app_builder_setup(builder, [title = std::move(title), panel_url](framework::App& app) mutable {
        return velro::app_setup(app, std::move(title), panel_url);
    });

    auto app = framework::app_build(std::move(builder), build_context_on_thread());
    if (!app)
        velro::fatal_start_failure("error while running velro desktop shell", app.error());
    framework::app_run(std::move(*app));
}
