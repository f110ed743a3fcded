#include "platform/command_line.hpp"

#include "platform/win32.hpp"

#include <fmt/format.h>

#include <shellapi.h>

namespace platform {

// Windows hands a program one UTF-16 command line; it is split by the rules of the C runtime
// (CommandLineToArgvW), not taken from the narrow argv, which holds the text in the ANSI code page.
Result<std::vector<std::string>> command_line_args(int, char**)
{
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return Error("cannot read the command line: " + win32::error_text(::GetLastError()));
    Result<std::vector<std::string>> args = std::vector<std::string>();
    for (int i = 0; i < count; ++i) {
        auto arg = win32::narrow(arguments[i]);
        if (!arg) {
            args = Error(fmt::format("command-line argument {} is not valid Unicode: {:?}", i, win32::narrow_lossless(arguments[i])));
            break;
        }
        args->push_back(std::move(*arg));
    }
    ::LocalFree(arguments);
    return args;
}

} // namespace platform
