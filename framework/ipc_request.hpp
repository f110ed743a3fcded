#pragma once

// The rules of one request to the ipc scheme, apart from the engine that delivers it.

#include "framework/ipc.hpp"
#include "platform/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace framework {

// The header that carries the per-process invocation key.
inline constexpr std::string_view INVOKE_KEY_HEADER = "X-Webview-Invoke-Key";
// The origin of pages served from the application's own assets.
inline constexpr std::string_view LOCAL_CONTENT_ORIGIN = "app://localhost";
// Far longer than any real command name. A longer name is refused before anything looks it up,
// so that neither a lookup, a cached decision nor an answer grows with what a page sends.
inline constexpr std::size_t MAX_COMMAND_NAME_BYTES = 1024;
// The refusal of a longer name: "the command name is longer than 1024 bytes".
std::string command_name_too_long_text();
// Large enough for any argument object a page sends in one piece.
inline constexpr std::size_t MAX_IPC_BODY_BYTES = 64 * 1024 * 1024;

struct IpcRequest {
    std::string_view method;
    // The request's path: "/" followed by the percent-encoded command name.
    std::string_view path;
    // Empty when the header is absent.
    std::string_view key;
    // "application/octet-stream" marks raw bytes; any other type, or none, is a JSON call.
    std::string_view content_type;
    Bytes body;
};

struct IpcCall {
    std::string command;
    InvokeBody body;
};

// The command and its arguments, or the text that rejects the request: a method other than
// POST, a missing or wrong key, a path that names no single command, a JSON call whose body is
// not JSON, a command name longer than MAX_COMMAND_NAME_BYTES. The key is compared in constant
// time.
platform::Result<IpcCall> read_ipc_request(IpcRequest request, std::string_view expected_key);

// The refusal of a request whose method is not POST. A method is whatever token the page chose:
// only its first 32 bytes are shown.
std::string ipc_method_refusal(std::string_view method);

// The JSON text of a value for a page. Bytes that are not UTF-8 are written as U+FFFD, so the
// text is always JSON and writing it never throws: a command name is whatever bytes the page
// percent-encoded, refusals carry it, and native code may put any bytes into an event payload.
std::string json_text_for_page(Json const& value);

// The body of the answer to one call: the value as JSON text, or the error text as a JSON
// string, both written by json_text_for_page.
std::string ipc_answer_body(InvokeResult const& result);

} // namespace framework
