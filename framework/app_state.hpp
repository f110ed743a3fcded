#pragma once

// The application's shared record, behind every App handle. Internal to the framework.

#include "framework/app.hpp"
#include "framework/ipc.hpp"
#include "framework/state.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// The permission check of one call: nothing when it may go on, else the refusal text.
using PermissionCheck = std::function<std::optional<std::string>(std::string_view command, InvokeSource const& source)>;

// What the framework takes from the context, in the forms its parts use.
struct AppSettings {
    std::string identifier;
    std::string name;
    std::string version;
    bool global_script_api = true;
    std::string page_api_script;
    // The asset's bytes by key ("/index.html"), or nothing.
    std::function<std::optional<Bytes>(std::string_view key)> asset;
    // 16 x 16 or any size; rows top to bottom, RGBA, not premultiplied. Empty: no default icon.
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    Bytes icon_rgba;
    PermissionCheck permission_check;
};

struct NativeApp;
void destroy_native_app(NativeApp*);

struct AppState {
    AppSettings settings;
    std::shared_ptr<Context const> context;
    InvokeHandler invoke_handler;
    SetupHook setup;
    StateStore states;
    // Sent by the page API script with every call; a call without it is refused.
    std::string invoke_key;

    std::mutex listeners_mutex;
    std::uint64_t next_listener_id = 1;
    std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners;

    std::unique_ptr<NativeApp, void (*)(NativeApp*)> native { nullptr, destroy_native_app };
};

// A fresh random key of 32 hex digits.
std::string make_invoke_key();

// The context's permission check: the access table decides "plugin:" commands always and the
// application's own commands when the permission table carries an application manifest.
PermissionCheck context_permission_check(std::shared_ptr<Context const> context);

// Builds the application from the settings (app_build converts the context into them).
platform::Result<App> app_build_with(AppBuilder builder, AppSettings settings, std::shared_ptr<Context const> context);

// Hands the call on: the permission check, then the framework's own services for "plugin:"
// names and the invoke handler for every other name. The call is answered exactly once.
void route_invoke(App const& app, Invoke call, InvokeSource const& source);

// The framework's own services ("plugin:<service>|<command>"); answers the call.
void core_service_invoke(Invoke& call, InvokeSource const& source);
bool core_service_exists(std::string_view command);

// The framework's command by which a page starts listening to an event.
inline constexpr std::string_view EVENT_LISTEN_COMMAND = "plugin:event|listen";

// The origin of the document at this address in this window when that document may get events:
// it has the page API, and the access table lets its origin listen in this window. Nothing for
// every other document, an opaque one (the offline page) included.
std::optional<std::string> event_recipient_origin(AppState const& state, std::string_view window_label,
                                                  std::string_view document_address);

// The text that carries one event to a page: the JSON of {event, payload}, whatever bytes the
// payload holds (see json_text_for_page), its keys in the order they were inserted. A plain
// nlohmann::json payload converts with its keys in their sorted order, as its own dump writes them.
std::string event_message(std::string_view event, nlohmann::ordered_json const& payload);

// Sends the event to every web view's pages (all, or those of one window), each page only when
// event_recipient_origin admits it. UI side of emitting.
platform::Result<void> native_emit_to_pages(App const& app, std::optional<std::string> window_label,
                                             std::string const& message_json);

} // namespace framework
