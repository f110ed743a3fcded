/*
 * Copies argv in order and stops at the first argument that is not valid UTF-8, so the caller gets
 * the whole list or an error, never a part.
 */
#include "platform/command_line.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>

namespace platform {

Result<std::vector<std::string>> command_line_args(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg(argv[i]);
        if (!is_valid_utf8(arg))
            return Error(fmt::format("command-line argument {} is not valid Unicode: {:?}", i, arg));
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace platform
