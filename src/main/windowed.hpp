#pragma once

#include <string>
#include <vector>

// The entry of the windowed-start module (velro-orvik-hub-window.so beside the program): renderer
// defaults, panel_url, title, the application built and run. Never returns; the process ends with
// the event loop.
extern "C" [[noreturn]] void velro_windowed_start(std::vector<std::string> const& args);
