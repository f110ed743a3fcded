#pragma once

// The hand-off address of the web host and its two text helpers.

#include <string>
#include <string_view>

namespace shared_signin {

// SIGNIN_BASE_URL, "/api/sso/session?ticket=", the encoded ticket, "&next=" and the encoded path.
std::string session_url(std::string_view ticket, std::string_view next_path);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode_component(std::string_view text);

// The same-site path of an address: scheme and host cut off, path, query and fragment kept.
// Never empty, and always starts with exactly one "/", so it can never name another host.
std::string next_path_from_url(std::string_view address);

} // namespace shared_signin
