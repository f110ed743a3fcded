#pragma once

// The blocking jobs behind the sign-in commands. Each runs on a thread that may block, builds its
// own context, writes exactly one log line and answers a flag or a failure word.

#include "platform/result.hpp"

#include <filesystem>
#include <string>

namespace velro {

// A flag, or the failure's word ("busy", "refused", "no-vault", "unavailable", "bad-reply",
// "bad-token", "bad-ticket").
using JobResult = platform::Result<bool>;

// Turns the panel's access token into the device's shared record: a ticket for it, the ticket
// exchanged for a fresh session, its refresh token stored. True on success, never false.
JobResult mint(std::filesystem::path directory, std::string access_token);

// The same from a hand-off ticket that the panel already holds.
JobResult adopt(std::filesystem::path directory, std::string ticket);

// Signs the device out everywhere; true when a valid record was present.
JobResult forget(std::filesystem::path directory);

} // namespace velro
