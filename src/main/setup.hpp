#pragma once

#include "framework/app.hpp"
#include "framework/window.hpp"
#include "platform/result.hpp"

#include <memory>
#include <string>

namespace velro {

// The setup routine: registers the update state, chooses the start address, reads the boot
// language, builds the main window with its script and hooks the offline page to it. An error
// only when the main window cannot be built.
platform::Result<void> app_setup(framework::App& app, std::string title, std::shared_ptr<std::string const> panel_url);

} // namespace velro
