/*
 * Turns one raw request into a command name with its body, and a call's result into the text sent
 * back. The checks run from method to key, path, body size and body format, and the first failure
 * decides the answer, so nothing is decoded or parsed before the key has matched. Names are
 * decoded bytes that need not be UTF-8, which is why answers are written with replacement
 * characters.
 */
#include "framework/ipc_request.hpp"

#include <fmt/format.h>

#include <optional>

namespace framework {

namespace {

bool same_key(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    // Gathers the differing bits of all positions instead of stopping at the first: a last "e"
    // against "f" gives 0x65 ^ 0x66 = 3, and no later OR can clear it.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict: a "%" must be followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches the
        // size 3.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%3A" gives 3 * 16 + 10 = 58, a colon.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

platform::Result<std::string> command_name(std::string_view path)
{
    if (path.empty() || path == "/")
        return platform::Error("the ipc call names no command");
    // A name byte takes one to three characters of the path: a longer path is refused before it
    // is decoded or echoed, a shorter one once its decoded length is known.
    auto too_long = [] { return platform::Error(command_name_too_long_text()); };
    // The path is not empty here, so size() - 1 cannot wrap. At most 3 * 1024 = 3072 characters
    // after the first go on, which also bounds what unknown() echoes.
    if (path.size() - 1 > 3 * MAX_COMMAND_NAME_BYTES)
        return too_long();
    auto unknown = [&] { return platform::Error(fmt::format("unknown ipc address: {}", path)); };
    // The search sees the path before decoding: "/a/b" is refused, while "/a%2Fb" names the
    // command "a/b".
    if (!path.starts_with('/') || path.find('/', 1) != std::string_view::npos)
        return unknown();
    auto name = percent_decode(path.substr(1));
    if (!name)
        return unknown();
    if (name->size() > MAX_COMMAND_NAME_BYTES)
        return too_long();
    return *name;
}

} // namespace

std::string command_name_too_long_text()
{
    return fmt::format("the command name is longer than {} bytes", MAX_COMMAND_NAME_BYTES);
}

std::string ipc_method_refusal(std::string_view method)
{
    constexpr std::size_t shown = 32;
    if (method.size() > shown)
        return fmt::format("ipc calls use POST, not {}...", method.substr(0, shown));
    return fmt::format("ipc calls use POST, not {}", method);
}

platform::Result<IpcCall> read_ipc_request(IpcRequest request, std::string_view expected_key)
{
    if (request.method != "POST")
        return platform::Error(ipc_method_refusal(request.method));
    // Checked apart from the comparison, so an absent key fails even against an empty
    // expected_key.
    if (request.key.empty())
        return platform::Error("the ipc call carries no invocation key");
    if (!same_key(request.key, expected_key))
        return platform::Error("the ipc call carries a wrong invocation key");
    auto command = command_name(request.path);
    if (!command)
        return platform::Error(command.error());
    if (request.body.size() > MAX_IPC_BODY_BYTES)
        return platform::Error(fmt::format("the ipc request body is larger than {} bytes", MAX_IPC_BODY_BYTES));
    if (request.content_type.starts_with("application/octet-stream"))
        return IpcCall { std::move(*command), std::move(request.body) };
    auto const* text = reinterpret_cast<char const*>(request.body.data());
    // With exceptions off, bad input, an empty body included, yields a discarded value. Valid JSON
    // that is not an object passes.
    auto json = Json::parse(text, text + request.body.size(), nullptr, false);
    if (json.is_discarded())
        return platform::Error(fmt::format("the arguments of command {} are not valid JSON", *command));
    return IpcCall { std::move(*command), std::move(json) };
}

std::string json_text_for_page(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ipc_answer_body(InvokeResult const& result)
{
    if (result)
        return json_text_for_page(*result);
    // An error "boom" and a string value "boom" give the same body, so the body alone does not
    // tell success from failure.
    return json_text_for_page(Json(result.error()));
}

} // namespace framework
