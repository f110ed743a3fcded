#include "src/main/invoke.hpp"

#include "framework/runtime.hpp"
#include "src/main/gate_commands.hpp"
#include "src/main/speech.hpp"
#include "src/main/update.hpp"
#include "src/main/window_commands.hpp"
#include "src/signin/commands.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

namespace velro {

namespace {

using SyncCommand = void (*)(framework::Invoke&);
using AsyncCommand = void (*)(framework::Invoke);

struct Route {
    std::string_view name;
    std::variant<SyncCommand, AsyncCommand> command;
};

// Synchronous commands run inline on the event-loop thread; asynchronous ones get the whole call
// moved into a detached task, and the handler returns at once.
constexpr std::array<Route, 17> ROUTES { {
    { "tts_available", SyncCommand { tts_available } },
    { "tts_speak", SyncCommand { tts_speak } },
    { "tts_stop", SyncCommand { tts_stop } },
    { "velro_app_ready", SyncCommand { velro_app_ready } },
    { "velro_gate_open", SyncCommand { velro_gate_open } },
    { "velro_gate_show", SyncCommand { velro_gate_open } },
    { "velro_open_app_window", SyncCommand { velro_open_app_window } },
    { "velro_update_begin", SyncCommand { velro_update_begin } },
    { "velro_update_chunk", SyncCommand { velro_update_chunk } },
    { "velro_update_install", SyncCommand { velro_update_install } },
    { "velro_signin_state", SyncCommand { velro_signin_state } },
    { "velro_window_ctl", AsyncCommand { velro_window_ctl } },
    { "velro_open_window", AsyncCommand { velro_open_window } },
    { "velro_signin_mint", AsyncCommand { velro_signin_mint } },
    { "velro_signin_share", AsyncCommand { velro_signin_share } },
    { "velro_signin_forget", AsyncCommand { velro_signin_forget } },
    { "velro_signin_forget_here", AsyncCommand { velro_signin_forget_here } },
} };

} // namespace

bool shell_invoke_handler(framework::Invoke& call)
{
    // Exact, case-sensitive names; nothing of the call is read before one matches.
    for (auto const& route : ROUTES) {
        if (route.name != call.command)
            continue;
        if (auto const* sync = std::get_if<SyncCommand>(&route.command)) {
            (*sync)(call);
        } else {
            framework::spawn_task([command = std::get<AsyncCommand>(route.command), owned = std::move(call)]() mutable {
                command(std::move(owned));
            });
        }
        return true;
    }
    return false;
}

} // namespace velro
