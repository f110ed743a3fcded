/*
 * Runs HttpClient against the sandbox's fake web host and skips everything outside it. Each test
 * first scripts the host's answers with route(), which itself posts through a client, and then
 * checks what post() reports for them.
 */
#include "shared-signin/src/net/http_client.hpp"

#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using shared_signin::HttpBody;
using shared_signin::HttpClient;

shared_signin::HttpRequest request(std::string url, std::string json_body = "{}", HttpBody body = HttpBody::Read)
{
    shared_signin::HttpRequest made;
    made.url = std::move(url);
    made.json_body = std::move(json_body);
    made.body = body;
    return made;
}

// Against the sandbox's fake web host (tests/windows/signout_in_sandbox.sh runs these there).
class HttpClientInSandbox : public testing::Test {
protected:
    void SetUp() override
    {
        if (!platform::env_var_os("VELRO_SANDBOX"))
            GTEST_SKIP() << "needs the fake web host of the test sandbox";
    }

    // The connect limit stays at 4 s even for a shorter request limit; with 1 s, the first phase
    // still ends after 1 s.
    static HttpClient client(std::chrono::milliseconds limit)
    {
        auto made = HttpClient::create({ .user_agent = "velro-test", .connect_timeout = 4s, .request_timeout = limit });
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }

    // A scripted answer of the fake host, set through its control API.
    static void route(std::string const& json)
    {
        auto control = client(5s);
        auto added = control.post(request("http://127.0.0.1:8000/__control/route", json, HttpBody::Discard));
        ASSERT_TRUE(added) << added.error();
        ASSERT_EQ(added->status, 200);
    }
};

TEST_F(HttpClientInSandbox, TrustsTheSystemStoreOnly)
{
    // The raw string keeps the backslashes for the JSON parser, so the body served is {"ok":true},
    // as compared below.
    route(R"({"method":"POST","path":"/velro-test/echo","status":200,"body":"{\"ok\":true}"})");
    auto http = client(8s);
    auto trusted = http.post(request("https://app.velro.example/velro-test/echo"));
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(trusted->status, 200);
    EXPECT_EQ(trusted->body, "{\"ok\":true}");

    // The path is the scripted one, so only the host differs from the request that succeeded.
    auto untrusted = http.post(request("https://untrusted.example/velro-test/echo"));
    EXPECT_FALSE(untrusted);
}

TEST_F(HttpClientInSandbox, EachPhaseHasItsOwnLimit)
{
    // Each pause of 2.5 s exceeds the client's 1 s limit, but in a different place: before the
    // status for the first route, after it for the other two.
    route(R"({"method":"POST","path":"/velro-test/late","status":200,"body":"{}","delay_ms":2500})");
    route(R"({"method":"POST","path":"/velro-test/stalled","status":200,"body":"{}","stall_ms":2500})");
    route(R"({"method":"POST","path":"/velro-test/refused","status":401,"body":"{}","stall_ms":2500})");
    auto http = client(1s);

    auto late = http.post(request("https://app.velro.example/velro-test/late"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "no reply within 1 s");

    auto stalled = http.post(request("https://app.velro.example/velro-test/stalled"));
    // The status arrived in time, so post() itself succeeds and the timeout is found in the body's
    // own result.
    ASSERT_TRUE(stalled) << stalled.error();
    EXPECT_EQ(stalled->status, 200);
    ASSERT_FALSE(stalled->body);
    EXPECT_EQ(stalled->body.error(), "the reply's body did not arrive within 1 s");

    // A reply that is not used is never read, so its stalled body costs nothing.
    auto refused = http.post(request("https://app.velro.example/velro-test/refused"));
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 401);
}

} // namespace
