#pragma once

// The application: a builder that takes the invoke handler and the setup routine, the built
// application with its managed state, configuration and events, and its event loop.

#include "framework/state.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

struct AppConfig;
struct Context;
struct AppState;
struct Invoke;
class App;
class WebviewWindow;

// Takes one call from a page and answers whether it took it: true when it answered the call or
// moved it into a task that will; false leaves the call unanswered for the framework to refuse.
using InvokeHandler = std::function<bool(Invoke&)>;

// Runs once on the UI thread when the event loop starts, before any window exists.
using SetupHook = std::function<platform::Result<void>(App&)>;

// A handle of the application; copies share it and may be used from any thread.
class App {
public:
    explicit App(std::shared_ptr<AppState> state);

    AppState& state() const { return *m_state; }
    std::shared_ptr<AppState> const& shared_state() const { return m_state; }

private:
    std::shared_ptr<AppState> m_state;
};

class AppBuilder {
public:
    InvokeHandler invoke_handler;
    SetupHook setup;
};

AppBuilder app_builder_new();
AppBuilder& app_builder_invoke_handler(AppBuilder& builder, InvokeHandler handler);
AppBuilder& app_builder_setup(AppBuilder& builder, SetupHook setup);

// Builds the application from the builder and the context: the web context with its persistent
// website-data store, the IPC and local-content schemes, the core services. Needs GTK to start.
platform::Result<App> app_build(AppBuilder builder, Context context);

// Runs the event loop on the calling (main) thread and answers its exit code: the setup routine
// runs first, then the loop until the last window closes (0) or an exit is requested (its code).
// A failed setup prints "Failed to setup app: error encountered during setup hook: <text>" and
// answers 1.
int app_run_loop(App app);

// app_run_loop, then ends the process with the loop's exit code.
[[noreturn]] void app_run(App app);

// Keeps the first value registered per type: false (and the value is dropped) when one is there.
template<typename T>
bool app_manage_state(App const& app, T value);

// The same for a value built in place (default-constructed here), for types that cannot move.
template<typename T>
bool app_manage_state(App const& app);

// The registered value of that type, or null.
template<typename T>
T* app_state(App const& app);

AppConfig const& app_config(App const& app);
Context const& app_context(App const& app);

// Sends a named JSON payload to the listeners of every web view's page (its top-level document,
// when the access table lets that document's origin listen in its window), then to in-process
// listeners. From any thread; pages get it once the UI thread runs, its keys in the order they were
// inserted (a plain nlohmann::json payload keeps its sorted order).
platform::Result<void> app_emit_event(App const& app, std::string_view event, nlohmann::ordered_json const& payload);

// Sends a named payload to the pages of one window (label) only, under the same rule.
platform::Result<void> app_emit_event_to(App const& app, std::string_view window_label, std::string_view event,
                                         nlohmann::json const& payload);

using EventListener = std::function<void(nlohmann::json const& payload)>;

// An in-process listener of an event name; it runs on the thread that emits. Answers its id.
std::uint64_t app_listen(App const& app, std::string event, EventListener listener);
void app_unlisten(App const& app, std::uint64_t id);

// Asks the event loop to end with the code; an error when the loop no longer runs.
platform::Result<void> app_request_exit(App const& app, int code);

// What the framework does before the process ends without its loop: drops windows and tasks' hold.
void app_cleanup_before_exit(App const& app);

// The window whose label this is, if one exists. From any thread.
std::optional<WebviewWindow> app_get_webview_window(App const& app, std::string_view label);

// Implementation of the state templates.
StateStore& app_state_store(App const& app);

template<typename T>
bool app_manage_state(App const& app, T value)
{
    return app_state_store(app).manage(std::move(value));
}

template<typename T>
bool app_manage_state(App const& app)
{
    return app_state_store(app).emplace<T>();
}

template<typename T>
T* app_state(App const& app)
{
    return app_state_store(app).get<T>();
}

} // namespace framework
