/*
 * Settles command calls and reads their arguments. Holding a sink is a responder's only record
 * that an answer is still owed, so answering, moving away and destruction all turn on that one
 * member. The keyed readers share one lookup, which separates a bytes payload, an absent key and a
 * found member; the typed ones then apply their own rule to null and to the JSON type. Failures
 * come back as finished texts that can be passed to the responder unchanged.
 */
#include "framework/ipc.hpp"

#include <fmt/format.h>

#include <cmath>

namespace framework {

InvokeResponder::InvokeResponder(Sink sink, std::string command)
    : m_sink(std::move(sink))
    , m_command(std::move(command))
{
}

// A moved-from std::function may still hold its target, so the exchange empties the source
// explicitly. Otherwise both responders could answer the same call.
InvokeResponder::InvokeResponder(InvokeResponder&& other) noexcept
    : m_sink(std::exchange(other.m_sink, nullptr))
    , m_command(std::move(other.m_command))
{
}

InvokeResponder& InvokeResponder::operator=(InvokeResponder&& other) noexcept
{
    // Without this check, assigning a responder to itself would reject its own pending call.
    if (this != &other) {
        // The call held so far is about to lose its sink, so it is rejected first, while m_command
        // still names it.
        if (m_sink)
            respond(platform::Error(fmt::format("command {} was replaced before it was answered", m_command)));
        m_sink = std::exchange(other.m_sink, nullptr);
        m_command = std::move(other.m_command);
    }
    return *this;
}

InvokeResponder::~InvokeResponder()
{
    if (m_sink)
        respond(platform::Error(fmt::format("command {} ended without an answer", m_command)));
}

void InvokeResponder::respond(InvokeResult result)
{
    if (!m_sink)
        return;
    // The sink leaves the member before it runs, so a respond() made from inside the sink finds
    // nothing to call, and the destructor stays silent afterwards.
    auto sink = std::exchange(m_sink, nullptr);
    sink(std::move(result));
}

void ipc_respond(Invoke& call, InvokeResult result)
{
    call.responder.respond(std::move(result));
}

InvokeResult ipc_result_null()
{
    return Json(nullptr);
}

InvokeResult ipc_result_bool(bool value)
{
    return Json(value);
}

namespace {

std::string describe(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The JSON parser stores 5 as unsigned and -5 as signed; the text calls both "integer".
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
        // dump() keeps the quotes, so the string "7" cannot be mistaken for the number 7 in the
        // text.
        return fmt::format("string {}", value.dump());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unknown value";
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// The member under the key; null when the key is absent (or the arguments are not an object).
platform::Result<Json const*> find_member(Invoke const& call, std::string_view key)
{
    auto const* json = std::get_if<Json>(&call.body);
    if (!json) {
        return platform::Error(invalid_args(key, call.command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.command, key)));
    }
    if (!json->is_object())
        return nullptr;
    auto it = json->find(key);
    // The pointer aims into call.body: it holds only while the call lives and its body is neither
    // changed nor moved from.
    return it == json->end() ? nullptr : &*it;
}

} // namespace

std::string json_type_mismatch(Json const& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

platform::Result<Json const*> ipc_arg_member(Invoke const& call, std::string_view key)
{
    return find_member(call, key);
}

platform::Result<std::string> ipc_arg_string(Invoke const& call, std::string_view key)
{
    auto member = find_member(call, key);
    if (!member)
        return platform::Error(member.error());
    // The inner pointer is null only for an absent key. A JSON null is a real member and falls
    // through to the type check, which answers "invalid type: null, expected a string".
    if (!*member)
        return platform::Error(invalid_args(key, call.command, fmt::format("command {} missing required key {}", call.command, key)));
    if (!(*member)->is_string())
        return platform::Error(invalid_args(key, call.command, json_type_mismatch(**member, "a string")));
    return (*member)->get<std::string>();
}

platform::Result<std::optional<std::string>> ipc_arg_optional_string(Invoke const& call, std::string_view key)
{
    auto member = find_member(call, key);
    if (!member)
        return platform::Error(member.error());
    if (!*member || (*member)->is_null())
        return std::optional<std::string>();
    if (!(*member)->is_string())
        return platform::Error(invalid_args(key, call.command, json_type_mismatch(**member, "a string")));
    return (*member)->get<std::string>();
}

platform::Result<std::optional<std::uint64_t>> ipc_arg_optional_u64(Invoke const& call, std::string_view key)
{
    auto member = find_member(call, key);
    if (!member)
        return platform::Error(member.error());
    if (!*member || (*member)->is_null())
        return std::optional<std::uint64_t>();
    Json const& value = **member;
    // Tested before is_number_integer(), which is true for unsigned values as well. What reaches
    // that later test is signed, so -3 is an "invalid value" while 1.5 is an "invalid type".
    // 18446744073709551616 does not fit 64 bits, is parsed as floating point and is refused by
    // type too.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    constexpr std::string_view expected = "a non-negative integer";
    if (value.is_number_integer())
        return platform::Error(invalid_args(key, call.command, fmt::format("invalid value: {}, expected {}", describe(value), expected)));
    return platform::Error(invalid_args(key, call.command, json_type_mismatch(value, expected)));
}

platform::Result<std::optional<double>> ipc_arg_optional_f64(Invoke const& call, std::string_view key)
{
    auto member = find_member(call, key);
    if (!member)
        return platform::Error(member.error());
    if (!*member || (*member)->is_null())
        return std::optional<double>();
    // is_number() covers integers too, so 3 is read as 3.0; integers beyond 2^53 may be rounded.
    if (!(*member)->is_number())
        return platform::Error(invalid_args(key, call.command, json_type_mismatch(**member, "a number")));
    return (*member)->get<double>();
}

App ipc_arg_app_handle(Invoke const& call)
{
    return call.app;
}

platform::Result<WebviewWindow> ipc_arg_calling_window(Invoke const& call)
{
    if (!call.window)
        return platform::Error("current webview is not a WebviewWindow");
    return *call.window;
}

std::string ipc_state_not_managed_text(std::string_view key, std::string_view command)
{
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key, command);
}

} // namespace framework
