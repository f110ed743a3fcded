#pragma once

#include "framework/window.hpp"

#include <string>
#include <string_view>

namespace velro {

// Whether the text begins with the four bytes "http": an address of the web, not a local page.
bool begins_with_http(std::string_view text);

// Where the main window opens: the external address when the start address begins with "http"
// (a fatal failure when it does not parse), else the embedded placeholder page.
framework::WebviewUrl start_location(std::string const& start_address);

// The main window's initialization script: the two page globals, then the bridge script.
std::string main_window_script(std::string_view panel_url, std::string_view boot_language);

// The initialization script of a further window: only __VL_PANEL_URL, then the bridge script.
std::string extra_window_script(std::string_view panel_url);

} // namespace velro
