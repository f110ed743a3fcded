/*
 * Makes the sign-in calls to the web host and turns each outcome into a value or a NetError. An
 * endpoint function builds a JSON body, send() posts it once, and read_json_response() judges the
 * status before it looks at the body. The endpoint then picks its members out of the reply, and a
 * missing or mistyped one is a BadReply. The logout stops after send() and drops the outcome.
 */
#include "shared-signin/src/net/web.hpp"

#include "shared-signin/src/net/context.hpp"

namespace shared_signin {

namespace {

using json = nlohmann::json;

// Writes a request body compactly, keys in byte order (the writer keeps object keys sorted).
// Empty when a text is not valid UTF-8: such a body cannot be sent.
std::optional<std::string> compact_body(json const& body)
{
    // dump() throws on invalid UTF-8, which a caller's token or ticket may contain; caught here,
    // it becomes an ordinary failure.
    try {
        return body.dump();
    } catch (json::exception const&) {
        return std::nullopt;
    }
}

NetResult<HttpResponse> send(HttpClient& client, std::string_view path, json const& body,
    std::optional<std::string_view> bearer = {}, HttpBody mode = HttpBody::Read)
{
    auto text = compact_body(body);
    if (!text)
        return std::unexpected(NetError::Unreachable);
    // The request owns its strings, so the views passed in need to last only until they are copied
    // here.
    HttpRequest request {
        .url = std::string(SIGNIN_BASE_URL) + std::string(path),
        .json_body = std::move(*text),
        .bearer_token = bearer ? std::optional<std::string>(*bearer) : std::nullopt,
        .body = mode,
    };
    auto response = client.post(request);
    if (!response)
        return std::unexpected(NetError::Unreachable);
    return std::move(*response);
}

// A call whose reply is read as JSON: every endpoint but the logout.
NetResult<json> call(HttpClient& client, std::string_view path, json const& body, std::optional<std::string_view> bearer = {})
{
    auto response = send(client, path, body, bearer);
    if (!response)
        return std::unexpected(response.error());
    return read_json_response(std::move(*response));
}

// The pointer leads into `value` and is good only as long as that lives. Null means either no
// object or no such key.
json const* member(json const& value, char const* key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// Nothing is converted: a number or null counts as absent. The type test must come before get(),
// which throws on a mismatch.
std::optional<std::string> string_member(json const& value, char const* key)
{
    json const* found = member(value, key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::string_view net_error_text(NetError error)
{
    switch (error) {
    case NetError::Rejected:
        return "rejected";
    case NetError::Unreachable:
        return "unreachable";
    case NetError::BadReply:
        return "bad reply";
    }
    return "unknown";
}

NetResult<json> read_json_response(HttpResponse response)
{
    // The status goes first, so a 401 whose body failed is still Rejected; a body error counts
    // only for a 2xx reply.
    if (response.status == 401 || response.status == 403)
        return std::unexpected(NetError::Rejected);
    if (response.status < 200 || response.status > 299)
        return std::unexpected(NetError::Unreachable);
    if (!response.body)
        return std::unexpected(NetError::BadReply);
    std::string const& body = *response.body;
    // The JSON reader skips a leading byte-order mark, which is not JSON white space.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(NetError::BadReply);
    // With false as the third argument a parse error gives a discarded value instead of an
    // exception. The whole text must be one JSON value: "{} x" and an empty body fail, " null "
    // passes.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(NetError::BadReply);
    return value;
}

NetResult<std::string> mint_app_ticket(HttpClient& client, std::string_view access_token)
{
    // The doubled braces make a key and value pair, hence an object; single ones would make an
    // array of two strings.
    auto reply = call(client, "/api/sso/ticket", json { { "panel", "zuvi-desktop" } }, access_token);
    if (!reply)
        return std::unexpected(reply.error());
    auto ticket = string_member(*reply, "ticket");
    // size() counts bytes, so eight two-byte letters are long enough.
    if (!ticket || ticket->size() < 16)
        return std::unexpected(NetError::BadReply);
    return std::move(*ticket);
}

NetResult<ClientSession> exchange_ticket(HttpClient& client, std::string_view ticket)
{
    auto reply = call(client, "/api/sso/client-session", json { { "ticket", ticket } });
    if (!reply)
        return std::unexpected(reply.error());
    json const* user = member(*reply, "user");
    // A `user` that is missing, or is not an object, ends up without an id and so as a BadReply.
    auto id = user != nullptr ? string_member(*user, "id") : std::nullopt;
    if (!id || id->empty())
        return std::unexpected(NetError::BadReply);
    // Unlike the id, the two tokens may be empty strings; only their type is checked.
    auto token = string_member(*reply, "token");
    if (!token)
        return std::unexpected(NetError::BadReply);
    auto refresh_token = string_member(*reply, "refreshToken");
    if (!refresh_token)
        return std::unexpected(NetError::BadReply);
    return ClientSession { std::move(*id), std::move(*token), std::move(*refresh_token) };
}

NetResult<RenewedSession> refresh_session(HttpClient& client, std::string_view refresh_token)
{
    auto reply = call(client, "/api/auth/refresh", json { { "refreshToken", refresh_token } });
    if (!reply)
        return std::unexpected(reply.error());
    auto token = string_member(*reply, "token");
    if (!token)
        return std::unexpected(NetError::BadReply);
    auto renewed = string_member(*reply, "refreshToken");
    if (!renewed)
        return std::unexpected(NetError::BadReply);
    return RenewedSession { std::move(*token), std::move(*renewed) };
}

void send_logout_everywhere(HttpClient& client, std::string_view refresh_token)
{
    // A token that is not valid UTF-8 makes send() fail before posting, and the caller learns
    // nothing of it.
    json body;
    body["refreshToken"] = refresh_token;
    body["everywhere"] = true;
    (void)send(client, "/api/auth/logout", body, std::nullopt, HttpBody::Discard);
}

} // namespace shared_signin
