#pragma once

// The failure of sign-in work that changes the shared record, and the words that the sign-in
// commands and the command-line modes show for it.

#include "shared-signin/src/net/web.hpp"

#include <string>
#include <string_view>

namespace shared_signin {

struct SigninError {
    enum class Kind {
        Busy,    // the device lock was not taken in time, or its file could not be created
        Refused, // the web host rejected the credentials
        NoVault, // the credential store could not be used, or the values make no valid record
        Other,   // anything else, with its own word in `text`
    };

    Kind kind;
    std::string text; // only for Other

    static SigninError busy() { return { Kind::Busy, {} }; }
    static SigninError refused() { return { Kind::Refused, {} }; }
    static SigninError no_vault() { return { Kind::NoVault, {} }; }
    static SigninError other(std::string text) { return { Kind::Other, std::move(text) }; }

    bool operator==(SigninError const&) const = default;
};

// "busy", "refused", "no-vault", or the text of Other.
std::string signin_error_text(SigninError const& error);

// How the sign-in jobs read a failed web call: Rejected is Refused, Unreachable "unavailable",
// BadReply "bad-reply". (Start-up reads all but Rejected as one reason of its own.)
SigninError signin_error_from_net(NetError error);

} // namespace shared_signin
