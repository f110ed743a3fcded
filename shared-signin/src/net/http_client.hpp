#pragma once

// A blocking HTTPS client (libcurl on Linux, WinHTTP on Windows) with the two limits the sign-in
// calls need: one until the reply's status and headers have arrived (connecting included), and a
// second, of the same length, for reading the body, counted from the end of the headers. TLS
// verification and proxies stay at the library's defaults; redirects are not followed.

#include "platform/result.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct HttpClientSettings {
    std::optional<std::string> user_agent;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::chrono::milliseconds request_timeout { 30'000 };
};

enum class HttpBody {
    Read,    // read a 2xx reply's body
    Discard, // stop after the status and headers
};

struct HttpRequest {
    std::string url;
    std::string json_body;
    std::optional<std::string> bearer_token; // sent as "Authorization: Bearer ..."; never logged
    HttpBody body { HttpBody::Read };
};

struct HttpResponse {
    long status { 0 };
    // The body of a 2xx reply, or why it could not be read in time. Other replies are never read.
    platform::Result<std::string> body { platform::Error("not read") };
};

class HttpClient {
public:
    static platform::Result<HttpClient> create(HttpClientSettings settings);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // POSTs the JSON body with Content-Type application/json. An error when nothing could be sent
    // or no status arrived within the request limit; a bearer token that cannot stand in a header
    // value fails before anything is sent.
    platform::Result<HttpResponse> post(HttpRequest const& request);

    HttpClientSettings const& settings() const;

private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Whether a text may stand in a header value: no control characters but tab, no DEL.
inline bool is_valid_header_value(std::string_view value)
{
    return std::ranges::all_of(value, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

// The rules that both implementations of HttpClient follow, whatever the system's library.

// Sign-in replies are a few hundred bytes; a body larger than this is not one of them.
inline constexpr std::size_t MAX_HTTP_BODY_SIZE = 16 * 1024 * 1024;

// A time limit as the error texts show it, such as "30 s".
std::string http_seconds_text(std::chrono::milliseconds limit);

// The Authorization header's value for the request's bearer token, none without a token; an
// error when the token cannot stand in a header value.
platform::Result<std::optional<std::string>> http_authorization_value(HttpRequest const& request);

} // namespace shared_signin
