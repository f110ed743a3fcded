#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velro {

enum class SigninMode { State, Signout };

// The mode that the command line asks for: "--velro-signin-state" or "--velro-signout" as a
// whole argument anywhere, the program's own path included; the state switch wins when both are
// given.
std::optional<SigninMode> signin_mode(std::vector<std::string> const& args);

// Runs the mode and ends the process with its exit code (0 or 2).
[[noreturn]] void run_signin_mode(SigninMode mode);

} // namespace velro
