#pragma once

// A blocking HTTPS client on libcurl with the two limits the sign-in calls need: one until the
// reply's status and headers have arrived (connecting included), and a second, of the same
// length, for reading the body, counted from the end of the headers. TLS verification, proxies
// and redirects stay at libcurl's defaults.

#include "platform/result.hpp"

#include <chrono>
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
bool is_valid_header_value(std::string_view value);

} // namespace shared_signin
