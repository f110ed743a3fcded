#pragma once

// The window commands of the panel's pages and the check that tells the application's own page.

#include "framework/ipc.hpp"
#include "framework/window.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velro {

// The label of a window opened without a usable label of its own.
inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "velro-game";

// Whether the window is the main window showing an https page on BUILTIN_PANEL_URL's host (any
// path, query or port). False whenever its address cannot be read. From any thread.
bool is_main_panel(framework::WebviewWindow const& window);

// The same, and the calling frame's origin (Invoke::origin) must itself be https on that host:
// a frame of another site inside the panel, or the page that the main window is leaving for the
// panel, is not the application's own page although the window's address says so. Commands
// that only the own page may use ask this.
bool is_main_panel(framework::WebviewWindow const& window, std::string_view caller_origin);

// Asynchronous commands: each runs as a task that owns the whole call and answers it.
void velro_window_ctl(framework::Invoke call);
void velro_open_window(framework::Invoke call);

// The size that the "size" operation gives the calling window: 1280 x 800 for what is absent,
// clamped to 320..7680 x 240..4320.
framework::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);

// The inner size of a window that velro_open_window builds: 1280 x 800 for what is absent,
// clamped to 480..7680 x 360..4320.
framework::LogicalSize open_window_size(std::optional<double> width, std::optional<double> height);

// The label of a window that velro_open_window opens: the requested label (DEFAULT_WINDOW_LABEL
// when absent) with every character other than an ASCII letter, digit, "-" or "_" dropped, cut
// to 48 characters; DEFAULT_WINDOW_LABEL when nothing is left.
std::string open_window_label(std::optional<std::string> const& requested);

} // namespace velro
