#include "shared-signin/src/net/web.hpp"

#include "shared-signin/src/net/context.hpp"

#include <gtest/gtest.h>

using shared_signin::HttpResponse;
using shared_signin::NetError;

TEST(Web, StatusAndBodyMapOntoNetError)
{
    struct Case {
        long status;
        platform::Result<std::string> body;
        std::optional<NetError> error;
    };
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
    EXPECT_TRUE(shared_signin::is_valid_header_value("Bearer  a b\tc~\x80"));
    for (std::string bad : std::initializer_list<std::string> { "a\r", "a\nb", std::string("a\0b", 3), "\x7F", "\x01" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(shared_signin::is_valid_header_value(bad));
    }
}

TEST(Web, BadTokenFailsBeforeSending)
{
    // Nothing listens on this port; the failure must come from the header check, at once.
    auto client = shared_signin::signin_http_client();
    auto ticket = shared_signin::mint_app_ticket(client, "abc\r\nX-Injected: 1");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::Unreachable);
}
