// Feeds arbitrary requests to the ipc request reader and whatever it accepts to the argument
// readers: no request may crash, every outcome is a value or a text, every text makes an answer
// body, and every name and value make an event message.
#include "framework/app_state.hpp"
#include "framework/ipc.hpp"
#include "framework/ipc_request.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace framework;
    static constexpr std::string_view KEY = "0123456789abcdef0123456789abcdef";
    std::string_view input(reinterpret_cast<char const*>(data), size);
    // First line: the path; second: the content type; the rest: the body.
    auto first = input.find('\n');
    auto path = input.substr(0, first);
    auto rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    auto second = rest.find('\n');
    auto content_type = rest.substr(0, second);
    auto body = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    auto call = read_ipc_request({ "POST", path, KEY, content_type, Bytes(body.begin(), body.end()) }, KEY);
    if (!call) {
        if (call.error().empty())
            std::abort();
        (void)ipc_answer_body(platform::Error(call.error()));
        return 0;
    }
    static App app(std::make_shared<AppState>());
    Invoke invoke { call->command, app, std::nullopt, std::move(call->body), InvokeResponder() };
    (void)ipc_answer_body(platform::Error(fmt::format("Command {} not allowed by ACL", invoke.command)));
    for (auto key : { "text", "total", "rate", "" }) {
        if (auto text = ipc_arg_string(invoke, key); !text)
            (void)ipc_answer_body(platform::Error(text.error()));
        (void)ipc_arg_optional_string(invoke, key);
        (void)ipc_arg_optional_u64(invoke, key);
        (void)ipc_arg_optional_f64(invoke, key);
    }
    if (auto const* json = std::get_if<Json>(&invoke.body)) {
        (void)ipc_answer_body(*json);
        // The name stands in for an event name of any bytes.
        (void)event_message(invoke.command, *json);
    }
    return 0;
}
