#pragma once

namespace velro {

// Whether sign-in is shared with the platform's other apps on this device. Off only when
// VELRO_SHARED_SIGNIN holds valid Unicode that is exactly "0" once white space is trimmed from
// both ends; unset, empty or any other value leaves it on. Read afresh at every call.
bool shared_signin_enabled();

} // namespace velro
