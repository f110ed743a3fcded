#include "src/signin/handoff.hpp"

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/record.hpp"
#include "shared-signin/src/net/web.hpp"
#include "shared-signin/src/url/address.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/signout_watch.hpp"

#include <expected>

namespace velro {

namespace {

using shared_signin::NetError;

StartReason reason_from_net(NetError error)
{
    return error == NetError::Rejected ? StartReason::Refused : StartReason::Offline;
}

// Steps 3 to 8, under the device lock, which is released when this returns.
std::expected<std::string, StartReason> hand_off(shared_signin::SigninContext& context, std::string const& panel_url)
{
    auto lock = shared_signin::acquire_device_lock(context.dir, shared_signin::DEVICE_LOCK_TIMEOUT);
    if (!lock)
        return std::unexpected(StartReason::Busy);

    auto stored = shared_signin::read_shared_record(context);
    if (!stored)
        return std::unexpected(StartReason::NoVault);
    if (!stored->has_value())
        return std::unexpected(StartReason::NoRecord);
    auto const& record = **stored;

    auto renewed = shared_signin::refresh_session(context.client, record.refresh_token());
    if (!renewed) {
        // A refused record is of no use to anyone on the device any more.
        if (renewed.error() == NetError::Rejected)
            (void)shared_signin::vault_delete(context.vault);
        return std::unexpected(reason_from_net(renewed.error()));
    }

    // The host has rotated the refresh token: the old one is spent, so the new one is stored
    // before anything else can fail.
    auto next = shared_signin::SharedRecord::create(record.user_id(), renewed->refresh_token);
    if (!next)
        return std::unexpected(StartReason::NoVault);
    if (!shared_signin::vault_write(context.vault, next->to_json()))
        return std::unexpected(StartReason::NoVault);

    auto ticket = shared_signin::mint_app_ticket(context.client, renewed->token);
    if (!ticket) {
        if (ticket.error() == NetError::Rejected)
            (void)shared_signin::vault_delete(context.vault);
        return std::unexpected(reason_from_net(ticket.error()));
    }
    return shared_signin::session_url(*ticket, shared_signin::next_path_from_url(panel_url));
}

} // namespace

std::string_view start_reason_word(StartReason reason)
{
    return START_REASON_WORDS[static_cast<std::size_t>(reason)];
}

std::string shared_signin_start(std::string const& panel_url)
{
    auto context = shared_signin::SigninContext::create(shared_signin::signin_dir());
    // Before the lock and whatever follows: only a sign-out after this start counts as one
    // elsewhere.
    LAST_SIGNED_OUT_SEEN.exchange(shared_signin::read_signed_out_at(context.dir));

    auto address = hand_off(context, panel_url);
    if (!address) {
        signin_log("start: own sign-in (" + std::string(start_reason_word(address.error())) + ")");
        return panel_url;
    }
    signin_log("start: shared session \u2192 ticket hand-off");
    return std::move(*address);
}

} // namespace velro
