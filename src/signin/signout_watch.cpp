#include "src/signin/signout_watch.hpp"

#include "platform/env.hpp"
#include "platform/text.hpp"

namespace velro {

bool shared_signin_enabled()
{
    auto value = platform::env_var_os("VELRO_SHARED_SIGNIN");
    if (!value || !platform::is_valid_utf8(*value))
        return true;
    return platform::text_trim(*value) != "0";
}

} // namespace velro
