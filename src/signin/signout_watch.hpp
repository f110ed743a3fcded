#pragma once

// The watch for a sign-out elsewhere: when another app (or another instance, or the command-line
// sign-out) advances the device's sign-out marker, this app clears its web view's browsing data
// and sends the main window back to the panel, which shows its sign-in wall.

#include "framework/window.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velro {

// Whether sign-in is shared with the platform's other apps on this device. Off only when
// VELRO_SHARED_SIGNIN holds valid Unicode that is exactly "0" once white space is trimmed from
// both ends; unset, empty or any other value leaves it on. Read afresh at every call.
bool shared_signin_enabled();

// The newest sign-out marker (Unix milliseconds) that this process has seen or caused; 0 at start.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_SEEN;

inline constexpr std::chrono::milliseconds SIGNOUT_WATCH_INTERVAL { 1500 };

// What one trigger of the watch owns.
struct SignoutWatch {
    framework::WebviewWindow window;
    std::string signin_wall_url;
};

// Acts on a marker newer than LAST_SIGNED_OUT_SEEN (stores it, logs, clears the browsing data,
// loads signin_wall_url) and answers whether the window's web view is still there to watch: false
// once it is gone, or when the navigation after a sign-out could not be requested.
bool check_signed_out_elsewhere(framework::WebviewWindow const& window, std::string_view signin_wall_url);

// The main window's event listener: checks at once when the window gains the focus.
void on_main_window_event(SignoutWatch const& watch, framework::WindowEvent const& event);

// The watcher thread's body: a check every 1.5 s, the first 1.5 s after it starts, until a check
// answers false.
void signout_watcher(SignoutWatch watch);

} // namespace velro
