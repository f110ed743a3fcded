/*
 * Runs the blocking sign-in jobs and turns each outcome into one log line and a JobResult. Minting
 * and adopting share one path and differ only in where the hand-off ticket comes from: it is
 * either fetched with the access token or is the credential itself. Forgetting leaves the work to
 * the shared library and only reports on it. Each job builds its own context and releases it
 * before it logs.
 */
#include "src/signin/jobs.hpp"

#include "platform/text.hpp"
#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/forget.hpp"
#include "shared-signin/src/net/signin_error.hpp"
#include "shared-signin/src/net/web.hpp"
#include "src/signin/signin_log.hpp"

#include <expected>
#include <memory>
#include <optional>

namespace velro {

namespace {

using shared_signin::SigninError;

enum class Start { AccessToken, Ticket };

// The locked part of mint and adopt: web calls, then the store, the record written last so that
// a failure leaves the stored record as it was.
std::expected<void, SigninError> share_session(shared_signin::SigninContext& context, Start start, std::string const& credential)
{
    // Held until this function returns, so the web calls and the vault write form one step for
    // everyone who takes the device lock. Without the lock nothing has been sent yet.
    auto lock = shared_signin::acquire_device_lock(context.dir, shared_signin::DEVICE_LOCK_TIMEOUT);
    if (!lock)
        return std::unexpected(SigninError::busy());

    std::string ticket_from_token;
    if (start == Start::AccessToken) {
        auto ticket = shared_signin::mint_app_ticket(context.client, credential);
        if (!ticket)
            return std::unexpected(shared_signin::signin_error_from_net(ticket.error()));
        ticket_from_token = std::move(*ticket);
    }
    // For Start::Ticket the credential already is the ticket, and ticket_from_token stays empty.
    auto session = shared_signin::exchange_ticket(context.client, start == Start::AccessToken ? ticket_from_token : credential);
    if (!session)
        return std::unexpected(shared_signin::signin_error_from_net(session.error()));
    // The new session's access token is not kept: only its refresh token goes into the record.
    auto record = shared_signin::SharedRecord::create(session->user_id, session->refresh_token);
    if (!record)
        return std::unexpected(SigninError::no_vault());
    if (!shared_signin::vault_write(context.vault, record->to_json()))
        return std::unexpected(SigninError::no_vault());
    return {};
}

// Context, blank test, the locked work, then (lock, credential and context released) the one log
// line and the answer.
JobResult run_share_job(std::string_view name, Start start, std::filesystem::path directory, std::string credential)
{
    auto context = std::make_unique<shared_signin::SigninContext>(shared_signin::SigninContext::create(std::move(directory)));
    std::expected<void, SigninError> outcome;
    // The trim serves this test only: share_session gets the credential untrimmed. A credential of
    // two spaces ends here, as "bad-token" for mint and "bad-ticket" for adopt, without a lock or
    // a web call.
    if (platform::text_trim(credential).empty())
        outcome = std::unexpected(SigninError::other(start == Start::AccessToken ? "bad-token" : "bad-ticket"));
    else
        outcome = share_session(*context, start, credential);
    credential.clear();
    credential.shrink_to_fit();
    context.reset();

    if (!outcome) {
        std::string word = shared_signin::signin_error_text(outcome.error());
        // Logged first, because the return below moves the word out.
        signin_log(std::string(name) + ": " + word);
        return platform::Error(std::move(word));
    }
    signin_log(std::string(name) + ": shared record written");
    return true;
}

} // namespace

JobResult mint(std::filesystem::path directory, std::string access_token)
{
    return run_share_job("mint", Start::AccessToken, std::move(directory), std::move(access_token));
}

JobResult adopt(std::filesystem::path directory, std::string ticket)
{
    return run_share_job("adopt", Start::Ticket, std::move(directory), std::move(ticket));
}

JobResult forget(std::filesystem::path directory)
{
    auto context = std::make_unique<shared_signin::SigninContext>(shared_signin::SigninContext::create(std::move(directory)));
    auto outcome = shared_signin::forget_everywhere(*context);
    context.reset();
    if (!outcome) {
        std::string word = shared_signin::signin_error_text(outcome.error());
        signin_log("forget: " + word);
        return platform::Error(std::move(word));
    }
    // Both cases are successes: false means that there was no record to remove, and it reaches the
    // caller as a value, not as a failure.
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
    return *outcome;
}

} // namespace velro
