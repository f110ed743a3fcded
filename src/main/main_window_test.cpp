#include "src/main/main_window.hpp"

#include "src/main/embedded.hpp"

#include <gtest/gtest.h>

TEST(MainWindowScript, GlobalsThenTheBridge)
{
    std::string script = velro::main_window_script("https://app.velro.example/a?b=\"c\"\\d", "fa");
    std::string prefix = "window.__VL_PANEL_URL=\"https://app.velro.example/a?b=\\\"c\\\"\\\\d\";\n"
                         "window.__VL_BOOT_LANG=\"fa\";\n";
    EXPECT_EQ(script, prefix + std::string(velro::desktop_bridge_script()));
    EXPECT_TRUE(velro::main_window_script("x", "").starts_with("window.__VL_PANEL_URL=\"x\";\nwindow.__VL_BOOT_LANG=\"\";\n"));
}

TEST(ExtraWindowScript, PanelAddressOnlyThenTheBridge)
{
    EXPECT_EQ(velro::extra_window_script("https://app.velro.example/a?b=\"c\""),
        "window.__VL_PANEL_URL=\"https://app.velro.example/a?b=\\\"c\\\"\";\n" + std::string(velro::desktop_bridge_script()));
}

TEST(MainWindowScript, BridgeHasTheWebDomainFilledIn)
{
    std::string_view bridge = velro::desktop_bridge_script();
    EXPECT_NE(bridge.find("var PLATFORM_WEB_DOMAIN = \"velro.example\";"), std::string_view::npos);
    EXPECT_EQ(bridge.find('@'), std::string_view::npos);
}

TEST(StartLocation, WebAddressesOnlyWhenTheyBeginWithHttp)
{
    using Kind = framework::WebviewUrl::Kind;
    auto external = velro::start_location("https://app.velro.example:8443/app/x?q=1");
    EXPECT_EQ(external.kind, Kind::External);
    EXPECT_EQ(external.text, "https://app.velro.example:8443/app/x?q=1");
    for (char const* local : { "", "htt", "HTTPS://APP.velro.example/", " https://app.velro.example/", "file:///x" }) {
        SCOPED_TRACE(local);
        auto location = velro::start_location(local);
        EXPECT_EQ(location.kind, Kind::App);
        EXPECT_EQ(location.text, "index.html");
    }
}

TEST(StartLocation, AnUnparsableWebAddressIsFatal)
{
    EXPECT_DEATH(velro::start_location("http://[::1"), "^invalid start address: ");
}
