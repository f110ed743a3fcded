#include "platform/process.hpp"

#include <algorithm>

namespace platform {

Result<void> check_command(Command const& command)
{
    auto has_nul = [](std::string const& text) { return text.find('\0') != std::string::npos; };
    if (command.program.empty() || has_nul(command.program) || std::ranges::any_of(command.args, has_nul))
        return Error(std::string("invalid command: empty program or a NUL byte in an argument"));
    return {};
}

} // namespace platform
