#include "shared-signin/src/url/address.hpp"

#include "shared-signin/src/net/context.hpp"

#include <gtest/gtest.h>

using shared_signin::next_path_from_url;
using shared_signin::percent_encode_component;

TEST(Address, NextPathKeepsOnlyTheSameSitePart)
{
    struct Case {
        std::string_view address;
        std::string_view path;
    };
    Case const cases[] = {
        { "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3", "/app/orvik-hub?standalone=1&sv=1.0.0.3" },
        { "https://app.velro.example", "/" },
        { "https://app.velro.example?x=1", "/?x=1" },
        { "https://app.velro.example#f", "/#f" },
        { "https://app.velro.example///x", "/x" },
        { "//other/x", "/other/x" },
        { "app/x", "/x" },
        { "", "/" },
        { " \t\n", "/" },
        { "  /a  ", "/a" },
        { "/", "/" },
        { "//", "/" },
        { "https://", "/" },
        { "a://b://c/d", "/c/d" },
        { "https://h/p?q=//x#//y", "/p?q=//x#//y" },
        { "https://h?//x", "/?//x" },
        { "\xE3\x80\x80https://h/p\xE3\x80\x80", "/p" }, // ideographic spaces are trimmed
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(next_path_from_url(c.address), c.path);
    }
}

TEST(Address, PercentEncodeComponent)
{
    struct Case {
        std::string_view text;
        std::string_view encoded;
    };
    Case const cases[] = {
        { "a b/\xC3\xBC", "a%20b%2F%C3%BC" },
        { "", "" },
        { "AZaz09-._~", "AZaz09-._~" },
        { "/app/orvik-hub?standalone=1&sv=1.0.0.3", "%2Fapp%2Forvik-hub%3Fstandalone%3D1%26sv%3D1.0.0.3" },
        { "+=&%#", "%2B%3D%26%25%23" },
        { std::string_view("\0\xFF", 2), "%00%FF" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_encode_component(c.text), c.encoded);
    }
}

TEST(Address, SessionUrl)
{
    EXPECT_EQ(shared_signin::SIGNIN_BASE_URL, "https://app.velro.example");
    EXPECT_EQ(shared_signin::session_url("t k/1", "/app/orvik-hub?standalone=1&sv=1.0.0.3"),
        "https://app.velro.example/api/sso/session?ticket=t%20k%2F1&next=%2Fapp%2Forvik-hub%3Fstandalone%3D1%26sv%3D1.0.0.3");
}
