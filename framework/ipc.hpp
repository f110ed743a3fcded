#pragma once

// One command call from a page, its answer, and the readers of its arguments.

#include "framework/app.hpp"
#include "framework/window.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The arguments of a call: a JSON value (an object of named arguments), or raw bytes.
using InvokeBody = std::variant<Json, Bytes>;

// Ok resolves the page's promise with the value; an error rejects it with the text as a JSON
// string.
using InvokeResult = platform::Result<Json>;

// Answers one call exactly once. Answering twice keeps the first answer; a responder dropped
// unanswered rejects the call, so no page promise is left unsettled. Usable from any thread.
class InvokeResponder {
public:
    using Sink = std::function<void(InvokeResult)>;

    InvokeResponder() = default;
    explicit InvokeResponder(Sink sink, std::string command);
    InvokeResponder(InvokeResponder&&) noexcept;
    InvokeResponder& operator=(InvokeResponder&&) noexcept;
    InvokeResponder(InvokeResponder const&) = delete;
    InvokeResponder& operator=(InvokeResponder const&) = delete;
    ~InvokeResponder();

    void respond(InvokeResult result);
    bool answered() const { return !m_sink; }

private:
    Sink m_sink;
    std::string m_command;
};

// Where a call comes from, for the permission check.
struct InvokeSource {
    // The calling frame's origin as its Origin header gives it ("https://host", "app://localhost").
    std::string origin;
    bool local = false;
    std::string window_label;
    std::string webview_label;
};

struct Invoke {
    std::string command;
    App app;
    // The calling window, when the calling web view is a window's own web view.
    std::optional<WebviewWindow> window;
    InvokeBody body;
    InvokeResponder responder;
    // The calling frame's origin, as the permission check saw it: a frame inside the window's
    // page, or a page the window is leaving, can differ from the address the window shows.
    std::string origin {};
};

void ipc_respond(Invoke& call, InvokeResult result);
InvokeResult ipc_result_null();
InvokeResult ipc_result_bool(bool value);

// Argument readers. Their errors are the whole rejection text
// ("invalid args `<key>` for command `<command>`: <why>").
platform::Result<std::string> ipc_arg_string(Invoke const& call, std::string_view key);
// Absent or null: no value.
platform::Result<std::optional<std::string>> ipc_arg_optional_string(Invoke const& call, std::string_view key);
// Absent or null: no value; a non-negative integer without fraction or exponent: its value.
platform::Result<std::optional<std::uint64_t>> ipc_arg_optional_u64(Invoke const& call, std::string_view key);
// Absent or null: no value; any JSON number: its value.
platform::Result<std::optional<double>> ipc_arg_optional_f64(Invoke const& call, std::string_view key);
// The member itself, for commands with a reading rule of their own; an error for a bytes payload.
platform::Result<Json const*> ipc_arg_member(Invoke const& call, std::string_view key);
App ipc_arg_app_handle(Invoke const& call);
platform::Result<WebviewWindow> ipc_arg_calling_window(Invoke const& call);

std::string ipc_state_not_managed_text(std::string_view key, std::string_view command);

// The registered state of type T; the key only names it in the error text.
template<typename T>
platform::Result<T*> ipc_arg_state(Invoke const& call, std::string_view key)
{
    if (T* value = app_state<T>(call.app))
        return value;
    return platform::Error(ipc_state_not_managed_text(key, call.command));
}

// The JSON reader's description of a value that is not what was expected, in plain words
// ("invalid type: integer `5`, expected a string").
std::string json_type_mismatch(Json const& found, std::string_view expected);

} // namespace framework
