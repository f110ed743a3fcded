/*
 * Checks the words that sign-in failures are shown with, in two tables. The first gives errors
 * straight to signin_error_text; the second starts from a NetError and goes through
 * signin_error_from_net, as a sign-in job does after a failed web call.
 */
#include "shared-signin/src/net/signin_error.hpp"

#include <gtest/gtest.h>

using shared_signin::NetError;
using shared_signin::SigninError;

TEST(SigninError, Words)
{
    struct Case {
        SigninError error;
        std::string_view word;
    };
    Case const cases[] = {
        { SigninError::busy(), "busy" },
        { SigninError::refused(), "refused" },
        { SigninError::no_vault(), "no-vault" },
        { SigninError::other("bad-token"), "bad-token" },
        // Only Other carries a text; the fixed words never show one.
        { SigninError { SigninError::Kind::Busy, "ignored" }, "busy" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(shared_signin::signin_error_text(c.error), c.word);
    }
}

// net_error_text has other words for the same values, such as "rejected" where this path gives
// "refused".
TEST(SigninError, WebFailuresTakeTheJobsWordsNotTheLibrarys)
{
    struct Case {
        NetError net;
        std::string_view word;
    };
    Case const cases[] = {
        { NetError::Rejected, "refused" },
        { NetError::Unreachable, "unavailable" },
        { NetError::BadReply, "bad-reply" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(shared_signin::signin_error_text(shared_signin::signin_error_from_net(c.net)), c.word);
    }
    // Equality covers kind and text, so an Other holding the text "refused" would pass the table
    // but fail here.
    EXPECT_EQ(shared_signin::signin_error_from_net(NetError::Rejected), SigninError::refused());
}
