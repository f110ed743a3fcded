// The Windows program's entry. It answers the command-line sign-in modes; the windowed start
// needs the WebView2 runtime, which this build does not carry, and ends in one fatal line.

#include "platform/command_line.hpp"
#include "src/main/startup.hpp"
#include "src/signin/cli_modes.hpp"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>

int main(int argc, char** argv)
{
    // A windowed program's abort would otherwise report in a message box, which waits for a
    // click; the fatal report goes to standard error alone.
    _set_error_mode(_OUT_TO_STDERR);
    // Every line ends in a line feed alone, as on other systems; text mode would add a carriage return.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);


    auto args = platform::command_line_args(argc, argv);
    if (!args)
        velro::fatal_start_failure(args.error());
    if (auto mode = velro::signin_mode(*args))
        velro::run_signin_mode(*mode);

    velro::fatal_start_failure("the windowed start needs the WebView2 runtime, which this Windows build does not have; "
                               "only --velro-signin-state and --velro-signout run here");
}
