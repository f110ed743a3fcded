#pragma once

// The web host's sign-in endpoints. Every call makes exactly one attempt and blocks until it has
// an answer or a limit of the client has passed.

#include "shared-signin/src/net/http_client.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace shared_signin {

enum class NetError {
    Rejected,    // the host answered 401 or 403
    Unreachable, // not sent, no answer within the limits, or any other status outside 200-299
    BadReply,    // a 2xx reply whose body could not be read in time, was not JSON or lacked a member
};

std::string_view net_error_text(NetError error);

template<typename T>
using NetResult = std::expected<T, NetError>;

struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

struct RenewedSession {
    std::string token;         // the new access token
    std::string refresh_token; // the rotated refresh token
};

// The reply's JSON value, whatever its type. Non-2xx replies are never read.
NetResult<nlohmann::json> read_json_response(HttpResponse response);

// POST /api/sso/ticket with the access token as bearer; the ticket has at least 16 bytes.
NetResult<std::string> mint_app_ticket(HttpClient& client, std::string_view access_token);

// POST /api/sso/client-session; user.id must be a non-empty string, token and refreshToken strings.
NetResult<ClientSession> exchange_ticket(HttpClient& client, std::string_view ticket);

// POST /api/auth/refresh; token and refreshToken must be strings.
NetResult<RenewedSession> refresh_session(HttpClient& client, std::string_view refresh_token);

// POST /api/auth/logout with {"everywhere":true,"refreshToken":...}. Whether it is sent and
// whatever the host answers is ignored; the reply's body is not read.
void send_logout_everywhere(HttpClient& client, std::string_view refresh_token);

} // namespace shared_signin
