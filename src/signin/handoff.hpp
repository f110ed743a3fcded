#pragma once

// The start-up hand-off: a signed-in session for the panel from the device's shared record.

#include <array>
#include <string>
#include <string_view>

namespace velro {

// Why the hand-off was not used.
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };

inline constexpr std::array<std::string_view, 5> START_REASON_WORDS {
    "no-record", "refused", "offline", "busy", "no-vault",
};

std::string_view start_reason_word(StartReason reason);

// Where the main window opens: the web host's session address carrying a fresh ticket and the
// panel's own path, or a copy of panel_url when any step fails (the panel's own sign-in then
// applies). Renews the stored record's refresh token on the way, deletes a record the host
// refuses, sets LAST_SIGNED_OUT_SEEN to the marker found at start, and writes exactly one log
// line, which never holds the address (it carries the ticket). Never fails.
std::string shared_signin_start(std::string const& panel_url);

} // namespace velro
