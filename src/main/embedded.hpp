#pragma once

#include <string_view>

namespace velro {

// Built in from scripts/ at build time.

// The script injected into every document of the shell's windows: the speech bridge and the
// launcher guard, with the platform's web domain filled in.
std::string_view desktop_bridge_script();

// The offline page's HTML with the placeholders {{title}}, {{error_line}} and {{retry_address}}.
std::string_view offline_page_template();

} // namespace velro
