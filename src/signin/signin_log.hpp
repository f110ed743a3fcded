#pragma once

#include <string_view>

namespace velro {

// Writes "[velro-signin] ", the text and a line feed to standard error as one whole line, so
// lines of concurrent callers never interleave. Without a standard error the line is lost.
void signin_log(std::string_view text);

} // namespace velro
