// Test helper: prints the arguments it was given, one per line, as the program's own command-line
// reader splits them, each between "[" and "]" so that blanks at either end show.

#include "platform/command_line.hpp"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

int main(int argc, char** argv)
{
    // Line ends as written, not as text mode makes them.
    _setmode(_fileno(stdout), _O_BINARY);
    auto args = platform::command_line_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "%s\n", args.error().c_str());
        return 1;
    }
    for (std::size_t i = 1; i < args->size(); ++i)
        std::printf("[%s]\n", (*args)[i].c_str());
    return 0;
}
