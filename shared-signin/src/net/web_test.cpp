/*
 * Checks the reply rules and the header rule without a web host. Two tests are tables over
 * read_json_response and is_valid_header_value. The last one runs a real client against a loopback
 * socket that accepts nothing, and looks at the socket's queue to learn whether a request went
 * out.
 */
#include "shared-signin/src/net/web.hpp"

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/http_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using shared_signin::HttpResponse;
using shared_signin::NetError;

TEST(Web, StatusAndBodyMapOntoNetError)
{
    struct Case {
        long status;
        platform::Result<std::string> body;
        std::optional<NetError> error;
    };
    // The replies outside 2xx have a body that is itself an error, which must not turn the result
    // into BadReply. Any JSON value is accepted here, even null or a bare 1; whether the needed
    // members exist is for the endpoint functions to check.
    Case const cases[] = {
        { 401, platform::Error("not read"), NetError::Rejected },
        { 403, platform::Error("not read"), NetError::Rejected },
        { 400, platform::Error("not read"), NetError::Unreachable },
        { 404, platform::Error("not read"), NetError::Unreachable },
        { 429, platform::Error("not read"), NetError::Unreachable },
        { 500, platform::Error("not read"), NetError::Unreachable },
        { 503, platform::Error("not read"), NetError::Unreachable },
        { 302, platform::Error("not read"), NetError::Unreachable },
        { 200, platform::Error("timed out"), NetError::BadReply },
        { 200, std::string(""), NetError::BadReply },
        { 200, std::string("{"), NetError::BadReply },
        { 200, std::string("{} x"), NetError::BadReply },
        { 200, std::string("\xEF\xBB\xBF{}"), NetError::BadReply },
        { 200, std::string(" null "), std::nullopt },
        { 200, std::string("[]"), std::nullopt },
        { 204, std::string("{\"a\":1}\n"), std::nullopt },
        { 299, std::string("1"), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        auto value = shared_signin::read_json_response(HttpResponse { c.status, c.body });
        if (c.error) {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), *c.error);
        } else {
            EXPECT_TRUE(value);
        }
    }
}

TEST(Web, HeaderValues)
{
    // Two spaces in a row, a tab and a byte above 0x7F are allowed; the list below holds control
    // characters that are not, DEL among them.
    EXPECT_TRUE(shared_signin::is_valid_header_value("Bearer  a b\tc~\x80"));
    for (std::string bad : std::initializer_list<std::string> { "a\r", "a\nb", std::string("a\0b", 3), "\x7F", "\x01" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(shared_signin::is_valid_header_value(bad));
    }
}

TEST(Web, BadTokenFailsBeforeSending)
{
    // A listener that never answers: a request that is sent shows up as a connection in its queue.
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The system completes a connection before anyone accepts it, and a waiting one makes the
    // listener readable. The zero timeout makes this a look and not a wait.
    auto connection_came = [listener] {
        pollfd waiting { listener, POLLIN, 0 };
        return ::poll(&waiting, 1, 0) == 1;
    };

    shared_signin::HttpClientSettings settings;
    // Keeps the last request short, as it can end only by running out of time.
    settings.request_timeout = std::chrono::milliseconds(300);
    auto client = shared_signin::HttpClient::create(settings);
    ASSERT_TRUE(client);
    shared_signin::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/sso/ticket";
    request.json_body = "{}";
    for (std::string token : std::initializer_list<std::string> { "abc\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3), "\x7F" }) {
        request.bearer_token = token;
        // post() fails for bad and good tokens alike here, so the look at the queue is what tells
        // "not sent" from "not answered".
        EXPECT_FALSE(client->post(request));
        EXPECT_FALSE(connection_came()) << "a token that cannot be a header was sent";
    }
    // The same request with a good token does reach the listener (and times out unanswered).
    request.bearer_token = "abc";
    // This shows that connection_came can see a request at all. It must come last: the connection
    // is not accepted, so it would stay in the queue and spoil the checks for the bad tokens.
    EXPECT_FALSE(client->post(request));
    EXPECT_TRUE(connection_came());
    ::close(listener);
}
