/*
 * Holds the time-limit text and the bearer token check that both HttpClient implementations share.
 */
#include "shared-signin/src/net/http_client.hpp"

#include <fmt/format.h>

namespace shared_signin {

std::string http_seconds_text(std::chrono::milliseconds limit)
{
    // The {:g} format drops trailing zeros: 30000 ms gives "30 s", 1500 ms gives "1.5 s".
    return fmt::format("{:g} s", static_cast<double>(limit.count()) / 1000.0);
}

platform::Result<std::optional<std::string>> http_authorization_value(HttpRequest const& request)
{
    if (!request.bearer_token)
        return std::nullopt;
    std::string value = "Bearer " + *request.bearer_token;
    if (!is_valid_header_value(value))
        return platform::Error("the access token cannot stand in a header value");
    return value;
}

} // namespace shared_signin
