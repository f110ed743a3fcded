#pragma once

// The device-wide sign-out that the panel's forget commands and the command-line sign-out share.

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/signin_error.hpp"

#include <expected>

namespace shared_signin {

// Under the device lock: asks the web host to end the stored record's sessions everywhere (when
// there is a valid record; the host's answer does not matter), deletes the credential and advances
// the sign-out marker, which tells the other running apps to clear their sessions. Answers whether
// a valid record was present; fails only with Busy (the lock) or NoVault (the store could not be
// read or emptied; the marker then stays). A marker that cannot be written does not fail it.
std::expected<bool, SigninError> forget_everywhere(SigninContext& context);

} // namespace shared_signin
