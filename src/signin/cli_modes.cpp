#include "src/signin/cli_modes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velro {

std::optional<SigninMode> signin_mode(std::vector<std::string> const& args)
{
    auto given = [&](std::string_view flag) {
        return std::ranges::find(args, flag) != args.end();
    };
    if (given("--velro-signin-state"))
        return SigninMode::State;
    if (given("--velro-signout"))
        return SigninMode::Signout;
    return std::nullopt;
}

void run_signin_mode(SigninMode)
{
    // The modes need the shared sign-in library; until it is linked in they only refuse.
    std::fputs("the command-line sign-in modes are not available in this build\n", stderr);
    std::exit(2);
}

} // namespace velro
