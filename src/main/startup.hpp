#pragma once

#include "platform/interface_language.hpp"

#include <string>
#include <string_view>

namespace velro {

// The main window's title in the user's interface language: Persian for Persian, else English.
std::string window_title();
std::string window_title_for(platform::LanguageId language);

// Sets the variable to "1" for this process and the children it starts; a failure is fatal.
void set_env_flag_on(std::string_view name);

// Turns WebKitGTK's DMA-BUF renderer and compositing mode off unless the environment already
// says something about them: a variable that is present keeps its value, also when empty.
void set_renderer_defaults();

// Writes the message (and ": " and the cause, when there is one) to standard error and aborts
// the process at once, cleaning up nothing.
[[noreturn]] void fatal_start_failure(std::string_view message, std::string_view cause = {});

} // namespace velro
