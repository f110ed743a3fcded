#include "shared-signin/src/net/forget.hpp"

#include "shared-signin/src/net/device.hpp"

namespace shared_signin {

std::expected<bool, SigninError> forget_everywhere(SigninContext& context)
{
    auto lock = acquire_device_lock(context.dir, context.lock_timeout);
    if (!lock)
        return std::unexpected(SigninError::busy());

    auto record = read_shared_record(context);
    if (!record)
        return std::unexpected(SigninError::no_vault());
    bool const present = record->has_value();
    // The logout goes out before the credential is deleted, so the record's refresh token is
    // still there to retry with if the deletion fails.
    if (present)
        send_logout_everywhere(context.client, (*record)->refresh_token());

    if (!vault_delete(context.vault))
        return std::unexpected(SigninError::no_vault());

    // Written while the lock is still held; a marker that cannot be written leaves the other apps
    // signed in, but the device's record is gone, so the sign-out still counts as done.
    (void)advance_signed_out_at(context.dir);
    return present;
}

} // namespace shared_signin
