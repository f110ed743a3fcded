#pragma once

#include "platform/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A program and its arguments, passed to it as they are: no shell reads them. A program name
// without a slash is looked up on PATH. (Windows builds start it without a console window.)
struct Command {
    std::string program;
    std::vector<std::string> args;
};

struct ProcessOutput {
    std::optional<int> exit_code; // Empty when the program was ended by a signal.
    std::string standard_output;
    std::string standard_error;
};

// Runs the command with standard input from the null device, captures both output streams and
// waits for it to end. An error when it cannot be started or waited for; its exit status is no error.
Result<ProcessOutput> process_run_output(Command const& command);

} // namespace platform
