#include "src/signin/cli_modes.hpp"

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/forget.hpp"
#include "shared-signin/src/net/record.hpp"
#include "shared-signin/src/net/signin_error.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velro {

namespace {

// A line and its exit code. The program may have no standard streams at all: the line is then
// lost without error and the exit code alone tells the outcome.
struct ModeOutcome {
    std::FILE* stream;
    std::string line;
    int exit_code;
};

ModeOutcome run_state_mode()
{
    auto context = shared_signin::SigninContext::create(shared_signin::signin_dir());
    auto record = shared_signin::read_shared_record(context);
    // A store that cannot be read says as little as no record: the caller only learns "signed out".
    bool const signed_in = record && record->has_value();
    return { stdout, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out", 0 };
}

ModeOutcome run_signout_mode()
{
    auto context = shared_signin::SigninContext::create(shared_signin::signin_dir());
    auto forgotten = shared_signin::forget_everywhere(context);
    if (!forgotten)
        return { stderr, "shared sign-in: sign-out failed (" + shared_signin::signin_error_text(forgotten.error()) + ")", 2 };
    return { stdout, *forgotten ? "shared sign-in: signed out (record removed)" : "shared sign-in: signed out (no record)", 0 };
}

} // namespace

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

void run_signin_mode(SigninMode mode)
{
    // The context lives inside the mode's function and is released before the line is written.
    ModeOutcome const outcome = mode == SigninMode::State ? run_state_mode() : run_signout_mode();
    std::string const line = outcome.line + "\n";
    std::fwrite(line.data(), 1, line.size(), outcome.stream);
    std::fflush(outcome.stream);
    std::exit(outcome.exit_code);
}

} // namespace velro
