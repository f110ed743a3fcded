/*
 * Checks the two ways an address is accepted as the panel's, each with a table of cases.
 * choose_panel_url must give back the argument's own text or the built-in address, while
 * parse_panel_host_address must give the normalised address or the refusal of the check that
 * failed.
 */
#include "src/main/panel.hpp"

#include <gtest/gtest.h>

TEST(PanelUrl, BuiltInAddressIsOnTheWebHost)
{
    EXPECT_EQ(velro::BUILTIN_PANEL_URL, "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3");
}

TEST(PanelUrl, FirstArgumentOnlyWhenHttpsOnThePanelHost)
{
    std::string const& builtin = velro::BUILTIN_PANEL_URL;
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // A port, a user or outer white space does not prevent a match, and "%65" in the host decodes
    // to "e". A trailing dot makes a different host, and "//app.velro.example/" has no scheme, so
    // it does not parse on its own. With "--some-option" first, the good address after it is not
    // looked at.
    Case const cases[] = {
        { { "shell" }, builtin },
        { {}, builtin },
        { { "shell", "https://app.velro.example:8443/other/path?q=1#f" }, "https://app.velro.example:8443/other/path?q=1#f" },
        { { "shell", "HTTPS://APP.VELRO.EXAMPLE/app/x" }, "HTTPS://APP.VELRO.EXAMPLE/app/x" },
        { { "shell", "  https://app.velro.example/x \n" }, "  https://app.velro.example/x \n" },
        { { "shell", "https://user:pw@app.velro.example" }, "https://user:pw@app.velro.example" },
        { { "shell", "https://app.velro.example." }, builtin },
        { { "shell", "https://app.velro.%65xample/" }, "https://app.velro.%65xample/" },
        { { "shell", "http://app.velro.example/app/x" }, builtin },
        { { "shell", "https://other.example/app/orvik-hub" }, builtin },
        { { "shell", "https://www.velro.example/" }, builtin },
        { { "shell", "//app.velro.example/" }, builtin },
        { { "shell", "--some-option", "https://app.velro.example/second" }, builtin },
        { { "shell", "" }, builtin },
    };
    for (auto const& c : cases) {
        // The empty list and the lone program name have no second element to show.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        EXPECT_EQ(velro::choose_panel_url(c.args), c.expected);
    }
}

TEST(PanelHostAddress, ChecksInOrderAndGivesTheNormalisedAddress)
{
    // Distinct texts, so that a refusal tells which check produced it.
    velro::PanelHostRefusals const refusals { "no panel", "bad", "foreign" };
    struct Case {
        std::string_view text;
        std::string_view expected; // the serialised address, or the refusal
        bool accepted;
    };
    Case const cases[] = {
        { "https://app.velro.example:8443/x?y#z", "https://app.velro.example:8443/x?y#z", true },
        { "HTTPS://APP.Velro.EXAMPLE/App", "https://app.velro.example/App", true },
        { "https://app.velro.example:443", "https://app.velro.example/", true },
        { "http://app.velro.example/", "foreign", false },
        { "https://other.example/", "foreign", false },
        { "https://velro.example/", "foreign", false },
        { "wss://app.velro.example/", "foreign", false },
        { "/app/orvik-hub", "bad", false },
        { "", "bad", false },
        { "https://", "bad", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto checked = velro::parse_panel_host_address(c.text, refusals);
        // Stops the test on a mismatch, before the accepted text could be compared with a refusal.
        ASSERT_EQ(checked.has_value(), c.accepted);
        if (checked) {
            EXPECT_EQ(platform::url_to_text(checked->address), c.expected);
            EXPECT_EQ(platform::url_to_text(checked->panel), velro::BUILTIN_PANEL_URL);
        } else {
            EXPECT_EQ(checked.error(), c.expected);
        }
    }
}
