// The sign-in calls over real HTTPS to the sandbox's fake web host, scripted through its control API.

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/web.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using json = nlohmann::json;
using namespace std::chrono_literals;
using shared_signin::NetError;

namespace {

// A plain HTTP request to the fake host's control API.
std::string control(std::string const& method, std::string const& path, std::string const& body = "")
{
    // EXPECT records the failure and goes on, because ASSERT cannot be used in a function that
    // returns a value. The empty base below keeps std::string from being built from a null
    // pointer.
    char const* base = std::getenv("VELRO_FAKE_HOST");
    EXPECT_NE(base, nullptr);
    std::string const url = std::string(base ? base : "") + path;
    std::string reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") {
        // With its size given the body goes out with a Content-Length (libcurl sent a large one of
        // unstated size chunked), which is all the control API reads.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl copies the body during this call, using the size set above; without that size it
        // would stop at the first NUL.
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    // The plus turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. Returning fewer bytes than were offered would make libcurl abort the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << path;
    curl_easy_cleanup(curl);
    return reply;
}

// Scripts the host's answer to a POST on `path`. Tests call it again for the same path to change
// the answer from case to case.
void route(std::string const& path, int status, std::string const& body, json extra = json::object())
{
    json script = { { "method", "POST" }, { "path", path }, { "status", status }, { "body", body } };
    // `extra` adds keys such as stall_ms, delay_ms or close, and replaces a key that is already
    // there.
    script.update(extra);
    EXPECT_EQ(control("POST", "/__control/route", script.dump()), "ok");
}

// The requests that the host recorded, in order of arrival. Tests compare their exact number, so
// they rely on the reset in SetUp.
json requests()
{
    return json::parse(control("GET", "/__control/requests"));
}

// Header names ignore case, so the recorded name is lowered first and `name` must be given in
// lower case. The first match wins; "<absent>" lets a test compare a missing header like any other
// value.
std::string header(json const& request, std::string const& name)
{
    for (auto const& pair : request["headers"]) {
        std::string key = pair[0];
        // Taking an unsigned char matters: tolower is undefined for negative values, which a plain
        // char may have.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == name)
            return pair[1];
    }
    return "<absent>";
}

// Clears the host's scripts and records before each test and gives the test its own client, built
// by the same function that sets the limits tested below.
class Web : public testing::Test {
protected:
    void SetUp() override { control("POST", "/__control/reset"); }

    shared_signin::HttpClient m_client = shared_signin::signin_http_client();
};

// A suite name of its own for the tests that wait for a time limit to pass, so that a test filter
// can pick or skip them. The set-up is the same.
class WebLimits : public Web {};

// Sixteen bytes is the least that mint_app_ticket accepts; exchange_ticket does not check the
// length of what it is given.
std::string const TICKET16 = "0123456789abcdef";

} // namespace

TEST_F(Web, StatusesMapOntoNetError)
{
    struct Case {
        int status;
        std::string body;
        std::optional<NetError> error;
    };
    // The failing statuses carry a body that would pass, so the status alone decides. "null" and
    // "[]" are valid JSON and get through the parser, then fail when the token is looked up. An
    // empty token is accepted, and so are blanks around the object and members that are not known.
    Case const cases[] = {
        { 401, R"({"token":"a","refreshToken":"b"})", NetError::Rejected },
        { 403, R"({"token":"a","refreshToken":"b"})", NetError::Rejected },
        { 400, R"({"token":"a","refreshToken":"b"})", NetError::Unreachable },
        { 404, R"({"token":"a","refreshToken":"b"})", NetError::Unreachable },
        { 429, R"({"token":"a","refreshToken":"b"})", NetError::Unreachable },
        { 500, R"({"token":"a","refreshToken":"b"})", NetError::Unreachable },
        { 503, R"({"token":"a","refreshToken":"b"})", NetError::Unreachable },
        { 200, "null", NetError::BadReply },
        { 200, "[]", NetError::BadReply },
        { 200, "", NetError::BadReply },
        { 200, "{", NetError::BadReply },
        { 200, R"({"token":"a"})", NetError::BadReply },
        { 200, R"({"token":"a","refreshToken":5})", NetError::BadReply },
        { 200, R"({"refreshToken":"b","token":null})", NetError::BadReply },
        { 200, R"( {"token":"","refreshToken":"b","other":1} )", std::nullopt },
        { 201, R"({"token":"a","refreshToken":"b"})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        route("/api/auth/refresh", c.status, c.body);
        auto renewed = shared_signin::refresh_session(m_client, "stored-refresh-token");
        if (c.error) {
            ASSERT_FALSE(renewed);
            EXPECT_EQ(renewed.error(), *c.error);
        } else {
            ASSERT_TRUE(renewed);
            // The access token is not compared because it differs between the accepted cases:
            // empty in one, "a" in the other.
            EXPECT_EQ(renewed->refresh_token, "b");
        }
    }
}

TEST_F(Web, RepliesThatAreNotUsedAreNeverRead)
{
    // Each body stalls for 20 s after its headers: only a client that stops at the headers
    // answers at once, rather than after the 8 s allowed for a body.
    struct Case {
        int status;
        std::optional<NetError> error; // empty: the logout, which answers nothing
    };
    Case const cases[] = {
        { 401, NetError::Rejected },
        { 403, NetError::Rejected },
        { 500, NetError::Unreachable },
        { 200, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        json const stall = { { "stall_ms", 20000 } };
        // Both paths are scripted in each round, though the case decides which of the two is
        // called.
        route("/api/auth/refresh", c.status, R"({"token":"a","refreshToken":"b"})", stall);
        route("/api/auth/logout", c.status, "{}", stall);
        auto const start = std::chrono::steady_clock::now();
        if (c.error) {
            auto renewed = shared_signin::refresh_session(m_client, "x");
            ASSERT_FALSE(renewed);
            EXPECT_EQ(renewed.error(), *c.error);
        } else {
            shared_signin::send_logout_everywhere(m_client, "x");
        }
        // Two seconds leaves room for a TLS handshake and is still far from the 8 s that waiting
        // for the body would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    // One request for each case also shows that a failed call is not tried again.
    EXPECT_EQ(requests().size(), std::size(cases));
}

TEST_F(Web, TicketNeedsSixteenBytes)
{
    struct Case {
        std::string body;
        std::optional<std::string> ticket;
    };
    Case const cases[] = {
        { R"({"ticket":"0123456789abcde"})", std::nullopt },
        { R"({"ticket":"0123456789abcdef"})", "0123456789abcdef" },
        { R"({"ticket":"\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"})", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC" },
        { R"({"ticket":1234567890123456789})", std::nullopt },
        { R"({"tickets":"0123456789abcdef"})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        route("/api/sso/ticket", 200, c.body);
        auto ticket = shared_signin::mint_app_ticket(m_client, "access");
        ASSERT_EQ(ticket.has_value(), c.ticket.has_value());
        if (ticket)
            EXPECT_EQ(*ticket, *c.ticket);
        else
            EXPECT_EQ(ticket.error(), NetError::BadReply);
    }
}

TEST_F(Web, RepliesOverSixteenMebibytesAreBadReplies)
{
    // Sign-in replies are a few hundred bytes; a body past 16 MiB is not read into memory whole.
    std::size_t const limit = 16 * 1024 * 1024;
    // The frame takes 11 + 2 = 13 bytes of the body, so a body of exactly 16777216 bytes holds a
    // ticket of 16777203. The limit applies to the whole body, not to the ticket.
    std::string const frame_start = R"({"ticket":")";
    std::string const frame_end = R"("})";
    for (std::size_t size : { limit, limit + 1 }) {
        SCOPED_TRACE(size);
        route("/api/sso/ticket", 200, frame_start + std::string(size - frame_start.size() - frame_end.size(), 't') + frame_end);
        auto ticket = shared_signin::mint_app_ticket(m_client, "access");
        if (size <= limit) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(ticket) << shared_signin::net_error_text(ticket.error());
            EXPECT_EQ(ticket->size(), size - frame_start.size() - frame_end.size());
        } else {
            ASSERT_FALSE(ticket);
            EXPECT_EQ(ticket.error(), NetError::BadReply);
        }
    }
}

TEST_F(Web, ExchangeChecksTheUserId)
{
    struct Case {
        std::string body;
        bool accepted;
    };
    // The id must be a non-empty string inside an object named `user`: 42, a `user` that is itself
    // a string, and an id at the top level all fail. The two tokens must be present but may be
    // empty.
    Case const cases[] = {
        { R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})", true },
        { R"({"user":{"id":"u1","name":"x"},"token":"","refreshToken":""})", true },
        { R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false },
        { R"({"user":{"id":42},"token":"t","refreshToken":"r"})", false },
        { R"({"user":"u1","token":"t","refreshToken":"r"})", false },
        { R"({"id":"u1","token":"t","refreshToken":"r"})", false },
        { R"({"user":{"id":"u1"},"refreshToken":"r"})", false },
        { R"({"user":{"id":"u1"},"token":"t"})", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        route("/api/sso/client-session", 200, c.body);
        auto session = shared_signin::exchange_ticket(m_client, TICKET16);
        ASSERT_EQ(session.has_value(), c.accepted);
        if (session)
            EXPECT_EQ(session->user_id, "u1");
        else
            EXPECT_EQ(session.error(), NetError::BadReply);
    }
}

TEST_F(Web, RequestsAreExactlyWhatTheHostExpects)
{
    route("/api/auth/refresh", 200, R"({"token":"access-1","refreshToken":"rotated"})");
    route("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})");
    route("/api/sso/client-session", 200, R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})");
    // The logout is answered with 500 on purpose: the call returns nothing, and its request must
    // still be recorded as sent.
    route("/api/auth/logout", 500, "{}");

    // A refresh token may be 4096 bytes long: a body of kilobytes goes out as plainly as a short one.
    std::string const long_token = "stored/refresh+token=" + std::string(2000, 'r');
    // The order of these six calls is the order of the table below, which is compared by index.
    ASSERT_TRUE(shared_signin::refresh_session(m_client, "stored/refresh+token="));
    // The spaces around the token must survive. After "Bearer " the leading one shows up as a
    // second space in the expected header.
    ASSERT_TRUE(shared_signin::mint_app_ticket(m_client, " access-1 "));
    ASSERT_TRUE(shared_signin::exchange_ticket(m_client, "ticket \"quoted\""));
    shared_signin::send_logout_everywhere(m_client, "stored/refresh+token=");
    ASSERT_TRUE(shared_signin::refresh_session(m_client, long_token));
    shared_signin::send_logout_everywhere(m_client, long_token);

    struct Expected {
        std::string path;
        std::string body;
        std::string authorization;
    };
    // Bodies are compared as text, not as parsed JSON. That fixes the compact form, the escaped
    // quotes and the key order, with "everywhere" before "refreshToken". Only the ticket request
    // carries an authorization header.
    Expected const expected[] = {
        { "/api/auth/refresh", R"({"refreshToken":"stored/refresh+token="})", "<absent>" },
        { "/api/sso/ticket", R"({"panel":"zuvi-desktop"})", "Bearer  access-1 " },
        { "/api/sso/client-session", R"({"ticket":"ticket \"quoted\""})", "<absent>" },
        { "/api/auth/logout", R"({"everywhere":true,"refreshToken":"stored/refresh+token="})", "<absent>" },
        { "/api/auth/refresh", R"({"refreshToken":")" + long_token + R"("})", "<absent>" },
        { "/api/auth/logout", R"({"everywhere":true,"refreshToken":")" + long_token + R"("})", "<absent>" },
    };
    json const recorded = requests();
    // This has to stop the test on a mismatch, since the loop below indexes `recorded` by the
    // length of `expected`.
    ASSERT_EQ(recorded.size(), std::size(expected)) << recorded.dump(1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].path);
        json const& request = recorded[i];
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["host"], "app.velro.example");
        EXPECT_EQ(request["path"], expected[i].path);
        EXPECT_EQ(request["body"], expected[i].body);
        EXPECT_EQ(header(request, "content-type"), "application/json");
        EXPECT_EQ(header(request, "user-agent"), "VelroDesktop-Signin/0.1.0");
        EXPECT_EQ(header(request, "authorization"), expected[i].authorization);
        // libcurl may add "Expect: 100-continue" to larger bodies and then wait for the host's
        // go-ahead. The two bodies with the token of 2021 bytes are there to bring that out.
        EXPECT_EQ(header(request, "expect"), "<absent>");
    }
}

TEST_F(Web, TokenThatCannotBeAHeaderIsNeverSent)
{
    route("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})");
    // A line break would end the header and let the rest of the token start a new one. The length
    // is given for "a\0b" because a string built from the bare literal would end at the NUL and
    // leave the valid token "a".
    for (std::string token : std::initializer_list<std::string> { "a\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3), "\x7F" }) {
        auto ticket = shared_signin::mint_app_ticket(m_client, token);
        ASSERT_FALSE(ticket);
        // Unreachable also stands for a request that was not sent; the empty record below tells
        // that apart from a host that failed to answer.
        EXPECT_EQ(ticket.error(), NetError::Unreachable);
    }
    EXPECT_EQ(requests().size(), 0u);
}

TEST_F(Web, HostThatIsDownOrUntrustedIsUnreachable)
{
    // The request is posted directly because the endpoint functions always use the fixed base
    // address and could not reach another host name.
    shared_signin::HttpRequest request;
    request.url = "https://untrusted.example/api/auth/refresh";
    request.json_body = "{}";
    auto untrusted = m_client.post(request);
    EXPECT_FALSE(untrusted);
    EXPECT_EQ(requests().size(), 0u); // the handshake failed before any request

    // A connection closed without any answer.
    route("/api/auth/refresh", 200, "{}", { { "close", true } });
    auto closed = shared_signin::refresh_session(m_client, "x");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), NetError::Unreachable);

    control("POST", "/__control/down");
    auto down = shared_signin::refresh_session(m_client, "x");
    // Brought up again before the assertions: a failed ASSERT leaves the test at once, and the
    // host would stay down for the tests that follow.
    control("POST", "/__control/up");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), NetError::Unreachable);
}

TEST_F(WebLimits, EndSilentAndStalledHosts)
{
    // All run at once. A host silent past the first limit ends at 8 s; a body that stalls right
    // after the headers ends 8 s after them; headers that come late (at 5 s) still leave the body
    // its own 8 s, which a single limit for the whole call would cut off at 8 s.
    route("/api/auth/refresh", 200, R"({"token":"a","refreshToken":"b"})", { { "delay_ms", 20000 } });
    route("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})", { { "stall_ms", 20000 } });
    route("/api/sso/client-session", 200, R"({"user":{"id":"u"},"token":"t","refreshToken":"r"})",
        { { "delay_ms", 5000 }, { "stall_ms", 20000 } });
    // Runs one call on its own thread with its own client and times it. The async policy starts it
    // at once; a deferred one would run only at get(), one call after another.
    auto timed = [](auto call) {
        // `call` is captured by copy because the parameter is gone when this function returns,
        // while the thread is still using it.
        return std::async(std::launch::async, [call] {
            auto client = shared_signin::signin_http_client();
            auto const start = std::chrono::steady_clock::now();
            auto result = call(client);
            // The calls have different result types, so each is reduced to its error, empty on
            // success, to fit one table.
            return std::pair { result.has_value() ? std::optional<NetError>() : result.error(), std::chrono::steady_clock::now() - start };
        });
    };
    struct Case {
        char const* name;
        std::future<std::pair<std::optional<NetError>, std::chrono::steady_clock::duration>> call;
        NetError error;
        std::chrono::seconds at_least;
    };
    // The silent host sent no status, hence Unreachable; the other two sent a 200 and then no
    // body, hence BadReply. The last one takes 5 s for the headers and 8 s for the body, 13 s
    // together.
    Case cases[] = {
        { "silent", timed([](shared_signin::HttpClient& client) { return shared_signin::refresh_session(client, "x"); }),
            NetError::Unreachable, 8s },
        { "stalled body", timed([](shared_signin::HttpClient& client) { return shared_signin::mint_app_ticket(client, "x"); }),
            NetError::BadReply, 8s },
        { "late headers, stalled body", timed([](shared_signin::HttpClient& client) { return shared_signin::exchange_ticket(client, "x"); }),
            NetError::BadReply, 13s },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // get() waits for the thread. As all three overlap, the loop takes about 13 s, not the sum
        // of 29 s.
        auto [error, time] = c.call.get();
        EXPECT_EQ(error, c.error);
        EXPECT_GE(time, c.at_least);
        // The latest end allowed is 12 s or 17 s, below the 20 s for which the host holds back, so
        // a call that simply waited for the host would fail here.
        EXPECT_LT(time, c.at_least + 4s);
    }
}

TEST_F(WebLimits, ConnectLimitEndsAConnectionNeverAccepted)
{
    // A listener whose accept queue is full drops every further SYN, so connecting neither
    // succeeds nor is refused: only the 4-second connect limit ends it, well before the 8 seconds
    // of the request limit.
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr), 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 Linux still queues one finished connection, so the three fillers below
    // are more than enough to fill it. Nothing calls accept, so it stays full.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hang the test
        // itself. Its result is ignored, as it normally reports only that the attempt is under
        // way.
        int const filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(filler, 0);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // Gives the fillers time to occupy the queue; a request made earlier might still get a place
    // in it.
    std::this_thread::sleep_for(200ms);

    shared_signin::HttpRequest request;
    // The scheme and path play no part, since the TCP connection is not made and no TLS handshake
    // starts. The port is stored in network byte order, hence ntohs.
    request.url = "https://127.0.0.2:" + std::to_string(ntohs(address.sin_port)) + "/api/auth/refresh";
    request.json_body = "{}";
    auto const start = std::chrono::steady_clock::now();
    auto reply = m_client.post(request);
    auto const waited = std::chrono::steady_clock::now() - start;
    // EXPECT and not ASSERT, so that the sockets below are closed even when a check fails.
    EXPECT_FALSE(reply);
    // libcurl's own clock fires its limit a hair before ours has seen 4 s go by.
    EXPECT_GE(waited, 3900ms);
    // Six seconds lies between the two limits, so an end by the 8-second one would show up as a
    // failure.
    EXPECT_LT(waited, 6s);
    for (int filler : fillers)
        ::close(filler);
    ::close(listener);
}
