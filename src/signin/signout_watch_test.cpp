/*
 * Runs the environment switch through a table of values, setting or unsetting the variable afresh
 * for each row.
 */
#include "src/signin/signout_watch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SharedSignin, OffOnlyForATrimmedZero)
{
    struct Case {
        char const* value; // Null: unset.
        bool enabled;
    };
    // Trimming reaches beyond ASCII: U+00A0 and U+3000 around the zero still switch it off, while
    // "0 0" keeps its inner space and stays on.
    Case const cases[] = {
        { nullptr, true }, { "", true }, { "0", false }, { " 0\t", false }, { "0\n", false },
        { "\u00a00\u3000", false }, { "00", true }, { "1", true }, { "false", true }, { "no", true },
        { "off", true }, { "0 0", true }, { "\xff" "0", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("VELRO_SHARED_SIGNIN", c.value, 1);
        else
            ::unsetenv("VELRO_SHARED_SIGNIN");
        EXPECT_EQ(velro::shared_signin_enabled(), c.enabled);
    }
    ::unsetenv("VELRO_SHARED_SIGNIN");
}
