#include "src/signin/commands.hpp"

#include "framework/runtime.hpp"
#include "platform/url.hpp"
#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/record.hpp"
#include "src/main/panel.hpp"
#include "src/main/window_commands.hpp"
#include "src/signin/jobs.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/signout_watch.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>

namespace velro {

namespace {

constexpr std::string_view NOT_OWN_PAGE = "no";

// Runs the job on the blocking pool and waits for it; a job that threw or never ran is "worker".
template<typename Job>
JobResult run_job(Job job)
{
    auto joined = framework::join_blocking_job(framework::spawn_blocking_job(std::move(job)));
    if (!joined)
        return platform::Error("worker");
    return std::move(*joined);
}

framework::InvokeResult to_answer(JobResult result)
{
    if (!result)
        return platform::Error(std::move(result.error()));
    return framework::ipc_result_bool(*result);
}

// Shared by mint and share: the calling window, the argument, the own-page check, the switch,
// then the job with the directory found here and the argument as the page sent it.
template<typename JobFunction>
framework::InvokeResult share_session(framework::Invoke const& call, std::string_view key, JobFunction job_function)
{
    auto window = framework::ipc_arg_calling_window(call);
    if (!window)
        return platform::Error(window.error());
    auto value = framework::ipc_arg_string(call, key);
    if (!value)
        return platform::Error(value.error());
    if (!is_main_panel(*window, call.origin))
        return platform::Error(std::string(NOT_OWN_PAGE));
    if (!shared_signin_enabled())
        return framework::ipc_result_bool(false);
    std::filesystem::path directory = shared_signin::signin_dir();
    return to_answer(run_job([job_function, directory = std::move(directory), value = std::move(*value)]() mutable {
        return job_function(std::move(directory), std::move(value));
    }));
}

JobResult run_forget_blocking()
{
    if (!shared_signin_enabled())
        return false;
    return run_job([directory = shared_signin::signin_dir()]() mutable { return forget(std::move(directory)); });
}

framework::InvokeResult signin_state(framework::Invoke const& call)
{
    auto window = framework::ipc_arg_calling_window(call);
    if (!window)
        return platform::Error(window.error());
    if (!is_main_panel(*window, call.origin))
        return platform::Error(std::string(NOT_OWN_PAGE));
    bool signed_in = false;
    if (shared_signin_enabled()) {
        auto context = shared_signin::SigninContext::create(shared_signin::signin_dir());
        auto record = shared_signin::read_shared_record(context);
        signed_in = record && record->has_value();
    }
    return framework::Json { { "signed_in", signed_in } };
}

framework::InvokeResult forget_here(framework::Invoke const& call)
{
    auto window = framework::ipc_arg_calling_window(call);
    if (!window)
        return platform::Error(window.error());
    if (!is_main_panel(*window, call.origin))
        return platform::Error(std::string(NOT_OWN_PAGE));
    auto forgotten = run_forget_blocking();
    if (!forgotten)
        return platform::Error(std::move(forgotten.error()));

    // The marker the job has just written is this app's own: storing it first keeps this app's
    // watch from acting on it a second time.
    LAST_SIGNED_OUT_SEEN.exchange(shared_signin::read_signed_out_at(shared_signin::signin_dir()));
    signin_log("forget: this app clears its cookies now");
    (void)framework::webview_clear_browsing_data(*window);
    // Always the built-in panel, not an address given on the command line.
    if (auto builtin = platform::url_parse(BUILTIN_PANEL_URL))
        (void)framework::webview_navigate(*window, *builtin);
    return framework::ipc_result_bool(*forgotten);
}

} // namespace

void velro_signin_state(framework::Invoke& call)
{
    framework::ipc_respond(call, signin_state(call));
}

void velro_signin_mint(framework::Invoke call)
{
    framework::ipc_respond(call, share_session(call, "access", mint));
}

void velro_signin_share(framework::Invoke call)
{
    framework::ipc_respond(call, share_session(call, "ticket", adopt));
}

void velro_signin_forget(framework::Invoke call)
{
    framework::ipc_respond(call, to_answer(run_forget_blocking()));
}

void velro_signin_forget_here(framework::Invoke call)
{
    framework::ipc_respond(call, forget_here(call));
}

} // namespace velro
