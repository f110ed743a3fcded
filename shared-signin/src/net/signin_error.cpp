/*
 * Maps network errors to sign-in errors, and sign-in errors to short texts.
 */
#include "shared-signin/src/net/signin_error.hpp"

namespace shared_signin {

std::string signin_error_text(SigninError const& error)
{
    switch (error.kind) {
    case SigninError::Kind::Busy:
        return "busy";
    case SigninError::Kind::Refused:
        return "refused";
    case SigninError::Kind::NoVault:
        return "no-vault";
    case SigninError::Kind::Other:
        break;
    }
    // Reached for Other, whose text comes from the error itself, such as "unavailable" or
    // "bad-reply".
    return error.text;
}

SigninError signin_error_from_net(NetError error)
{
    switch (error) {
    case NetError::Rejected:
        return SigninError::refused();
    case NetError::Unreachable:
        return SigninError::other("unavailable");
    // Leaves the switch, so BadReply shares the final return.
    case NetError::BadReply:
        break;
    }
    return SigninError::other("bad-reply");
}

} // namespace shared_signin
