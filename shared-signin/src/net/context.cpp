#include "shared-signin/src/net/context.hpp"

#include "shared-signin/src/net/device.hpp"

#include <cstdio>
#include <cstdlib>

namespace shared_signin {

HttpClient signin_http_client()
{
    auto client = HttpClient::create(HttpClientSettings {
        .user_agent = std::string(SIGNIN_USER_AGENT),
        .connect_timeout = std::chrono::seconds(4),
        .request_timeout = std::chrono::seconds(8),
    });
    if (client)
        return std::move(*client);
    auto fallback = HttpClient::create(HttpClientSettings {});
    if (fallback)
        return std::move(*fallback);
    std::fprintf(stderr, "fatal: cannot build the sign-in HTTP client: %s\n", fallback.error().c_str());
    std::abort();
}

SigninContext SigninContext::create(std::filesystem::path directory)
{
    return SigninContext {
        .vault = vault_ids(),
        .client = signin_http_client(),
        .dir = std::move(directory),
        .lock_timeout = DEVICE_LOCK_TIMEOUT,
    };
}

} // namespace shared_signin
