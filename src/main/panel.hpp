#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velro {

// The built-in address of the hosted panel. Its host decides which addresses count as the panel's.
extern std::string const BUILTIN_PANEL_URL;

// The label of the main window and of its web view.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The panel address for this run: the first argument after the program's path, exactly as typed,
// when it parses as an https address on BUILTIN_PANEL_URL's host (port, user, path, query and
// fragment are not compared); BUILTIN_PANEL_URL otherwise.
std::string choose_panel_url(std::vector<std::string> const& args);

} // namespace velro
