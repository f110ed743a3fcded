/*
 * Compares the device's stored sign-out marker with the newest one this process knows and, when
 * the stored one is newer, clears the web view and loads the sign-in wall. The focus listener and
 * the timed loop go through the same check and share the atomic marker. The loop ends on the first
 * false answer, while the listener ignores the answer.
 */
#include "src/signin/signout_watch.hpp"

#include "platform/env.hpp"
#include "platform/text.hpp"
#include "platform/url.hpp"
#include "shared-signin/src/net/device.hpp"
#include "src/signin/signin_log.hpp"

#include <thread>

namespace velro {

std::atomic<std::int64_t> LAST_SIGNED_OUT_SEEN { 0 };

bool shared_signin_enabled()
{
    auto value = platform::env_var_os("VELRO_SHARED_SIGNIN");
    if (!value || !platform::utf8_is_valid(*value))
        return true;
    return platform::text_trim(*value) != "0";
}

bool check_signed_out_elsewhere(framework::WebviewWindow const& window, std::string_view signin_wall_url)
{
    std::int64_t const marker = shared_signin::read_signed_out_at(shared_signin::signin_dir());
    if (marker > LAST_SIGNED_OUT_SEEN.load()) {
        // Stored so that later checks find the marker equal, no longer greater, and leave the page
        // alone.
        LAST_SIGNED_OUT_SEEN.exchange(marker);
        signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)framework::webview_clear_browsing_data(window);
        // An address that does not parse falls through to the test below.
        if (auto wall = platform::url_parse(signin_wall_url))
            return framework::webview_navigate(window, *wall).has_value();
    }
    // Only whether the web view still answers matters here, not where it is.
    return framework::webview_current_url(window).has_value();
}

void on_main_window_event(SignoutWatch const& watch, framework::WindowEvent const& event)
{
    if (event.kind == framework::WindowEvent::Kind::Focused && event.focused)
        (void)check_signed_out_elsewhere(watch.window, watch.signin_wall_url);
}

void signout_watcher(SignoutWatch watch)
{
    do
        std::this_thread::sleep_for(SIGNOUT_WATCH_INTERVAL);
    while (check_signed_out_elsewhere(watch.window, watch.signin_wall_url));
}

} // namespace velro
