/*
 * Carries calls from pages into the process and events out to pages and in-process listeners. A
 * call enters at route_invoke, which asks the permission check first and then picks a core service
 * or the application's handler. An event is written once as JSON text and sent to the pages, and a
 * broadcast also runs the matching listeners on the emitting thread. The functions share AppState,
 * whose listener map is touched only under its mutex.
 */
#include "framework/app.hpp"

#include "framework/app_state.hpp"
#include "framework/ipc.hpp"
#include "framework/ipc_request.hpp"

#include <fmt/format.h>

#include <random>

namespace framework {

App::App(std::shared_ptr<AppState> state)
    : m_state(std::move(state))
{
}

AppBuilder app_builder_new()
{
    return {};
}

AppBuilder& app_builder_invoke_handler(AppBuilder& builder, InvokeHandler handler)
{
    // Replaces any handler set earlier. The caller's own builder is returned, so calls can be
    // chained.
    builder.invoke_handler = std::move(handler);
    return builder;
}

AppBuilder& app_builder_setup(AppBuilder& builder, SetupHook setup)
{
    builder.setup = std::move(setup);
    return builder;
}

StateStore& app_state_store(App const& app)
{
    return app.state().states;
}

std::string make_invoke_key()
{
    std::random_device device;
    std::string key;
    // Each draw is padded to eight hex digits, so the key has 32 characters: a draw of 0x1f adds
    // "0000001f", not "1f".
    for (int i = 0; i < 4; ++i)
        key += fmt::format("{:08x}", device());
    return key;
}

std::uint64_t app_listen(App const& app, std::string event, EventListener listener)
{
    auto& state = app.state();
    std::scoped_lock lock(state.listeners_mutex);
    // Taken under the same lock as the insertion, so two threads never get the same id.
    auto id = state.next_listener_id++;
    state.listeners.emplace(id, std::make_pair(std::move(event), std::move(listener)));
    return id;
}

void app_unlisten(App const& app, std::uint64_t id)
{
    auto& state = app.state();
    std::scoped_lock lock(state.listeners_mutex);
    // An id that is not registered is ignored. A listener already copied by an emit in progress
    // may still run after this returns.
    state.listeners.erase(id);
}

namespace {

void notify_in_process(App const& app, std::string_view event, nlohmann::json const& payload)
{
    // Holds copies, so a listener removed during the calls below is not destroyed while it runs.
    std::vector<EventListener> matching;
    {
        auto& state = app.state();
        std::scoped_lock lock(state.listeners_mutex);
        for (auto const& [id, entry] : state.listeners) {
            if (entry.first == event)
                matching.push_back(entry.second);
        }
    }
    // Outside the lock: a listener may listen or emit in turn.
    for (auto const& listener : matching)
        listener(payload);
}

} // namespace

// Event "tick" with payload 3 gives {"event":"tick","payload":3}, in that key order.
std::string event_message(std::string_view event, nlohmann::ordered_json const& payload)
{
    // The same safe writer as the answers: text that is not UTF-8 is written with replacements.
    return nlohmann::ordered_json { { "event", event }, { "payload", payload } }.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> event_recipient_origin(AppState const& state, std::string_view window_label,
                                                  std::string_view document_address)
{
    if (!state.settings.global_script_api)
        return std::nullopt;
    auto address = platform::url_parse(document_address);
    if (!address)
        return std::nullopt;
    // Filled in as if the document itself had called the listen command, so the check used for
    // calls also decides who receives events.
    InvokeSource source;
    // Local content's origin is the one its calls carry, though the URL standard calls the origin
    // of an address of this scheme opaque.
    source.local = address->scheme() == "app" && address->host() == "localhost" && !address->port();
    source.origin = source.local ? std::string(LOCAL_CONTENT_ORIGIN) : address->origin();
    // "null" is how an opaque origin is written; it identifies no page to send to.
    if (source.origin == "null")
        return std::nullopt;
    if (state.settings.permission_check) {
        source.window_label = window_label;
        source.webview_label = window_label;
        // The check answers with a refusal text, so a value here means no.
        if (state.settings.permission_check(EVENT_LISTEN_COMMAND, source))
            return std::nullopt;
    }
    return std::move(source.origin);
}

platform::Result<void> app_emit_event(App const& app, std::string_view event, nlohmann::ordered_json const& payload)
{
    // A failed send does not stop the in-process listeners; its error is returned after they have
    // run.
    auto sent = native_emit_to_pages(app, std::nullopt, event_message(event, payload));
    notify_in_process(app, event, nlohmann::json(payload));
    return sent;
}

platform::Result<void> app_emit_event_to(App const& app, std::string_view window_label, std::string_view event,
                                         nlohmann::json const& payload)
{
    // In-process listeners are not told of events sent to one window.
    return native_emit_to_pages(app, std::string(window_label), event_message(event, payload));
}

void route_invoke(App const& app, Invoke call, InvokeSource const& source)
{
    auto& state = app.state();
    // Without a check set, each call goes straight to dispatch.
    if (state.settings.permission_check) {
        if (auto refusal = state.settings.permission_check(call.command, source)) {
            ipc_respond(call, platform::Error(std::move(*refusal)));
            return;
        }
    }
    // The application's handler never sees names with this prefix, so it cannot take over a core
    // command.
    if (call.command.starts_with("plugin:")) {
        core_service_invoke(call, source);
        return;
    }
    bool handled = state.invoke_handler && state.invoke_handler(call);
    // A handler may answer and still return false, so the responder is asked too, to avoid a
    // second answer. "handled" comes first because a handler that took the call may have moved it
    // away.
    if (!handled && !call.responder.answered())
        ipc_respond(call, platform::Error(fmt::format("Command {} not found", call.command)));
}

} // namespace framework
