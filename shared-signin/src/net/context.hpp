#pragma once

// What one piece of sign-in work runs on, and the web host it talks to.

#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/record.hpp"
#include "velro/settings.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

namespace shared_signin {

namespace detail {
inline constexpr std::string_view HTTPS_SCHEME = "https://";
inline constexpr auto SIGNIN_BASE_URL_TEXT = [] {
    std::array<char, HTTPS_SCHEME.size() + velro::settings::WEB_HOST.size()> text {};
    std::ranges::copy(HTTPS_SCHEME, text.begin());
    std::ranges::copy(velro::settings::WEB_HOST, text.begin() + HTTPS_SCHEME.size());
    return text;
}();
} // namespace detail

// "https://" and the platform's web host: no port, no path, no trailing "/".
inline constexpr std::string_view SIGNIN_BASE_URL { detail::SIGNIN_BASE_URL_TEXT.data(), detail::SIGNIN_BASE_URL_TEXT.size() };

inline constexpr std::string_view SIGNIN_USER_AGENT = "VelroDesktop-Signin/0.1.0";

// A context belongs to one piece of work and owns its HTTP client; it is used by one thread at a time.
struct SigninContext {
    VaultIds vault;
    HttpClient client;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_timeout;

    static SigninContext create(std::filesystem::path directory);
};

// The sign-in client: 4 s to connect, 8 s to the reply's headers and 8 s more for its body. When
// it cannot be built, a client with the default limit of 30 s and no user agent; when that fails
// too, the process ends.
HttpClient signin_http_client();

} // namespace shared_signin
