#pragma once

#include "platform/result.hpp"

#include <string>
#include <vector>

namespace platform {

// The process's arguments as Unicode (UTF-8) text, the program's own path first. An error names
// the first argument that is not valid Unicode.
Result<std::vector<std::string>> command_line_args(int argc, char** argv);

} // namespace platform
