#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where a child's standard output and standard error go.
enum class Stdio { Inherit, Null };

// A program and its arguments, passed to it as they are: no shell reads them. A program name
// without a slash is looked up on PATH.
struct Command {
    std::string program;
    std::vector<std::string> args;
    // Standard output and standard error for process_run_status and process_spawn; standard
    // input is inherited there.
    Stdio output = Stdio::Inherit;
    // Process-creation flags of Windows (CREATE_NO_WINDOW); no meaning on other systems.
    std::uint32_t creation_flags = 0;
};

inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;

struct ProcessOutput {
    std::optional<int> exit_code; // Empty when the program was ended by a signal.
    std::string standard_output;
    std::string standard_error;
};

// Runs the command with standard input from the null device, captures both output streams and
// waits for it to end. An error when it cannot be started or waited for; its exit status is no error.
Result<ProcessOutput> process_run_output(Command const& command);

// Runs the command and waits for it to end: its exit code, empty when a signal ended it. An error
// when it cannot be started.
Result<std::optional<int>> process_run_status(Command const& command);

// Starts the command and does not wait for it; the child is reaped in the background when it
// ends, so none is left behind as a zombie. An error when it cannot be started.
Result<void> process_spawn(Command const& command);

// The path of the running program's executable.
Result<std::filesystem::path> current_exe_path();

// This process's id as the system numbers processes.
std::uint32_t current_process_id();

// For the implementations above, on every system: an error for a command no system can start
// as given (an empty program, or a NUL byte that would cut an argument short).
Result<void> check_command(Command const& command);

} // namespace platform
