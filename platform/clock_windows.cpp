#include "platform/clock.hpp"

#include <windows.h>

namespace platform {

std::int64_t precise_unix_ms()
{
    // 100-nanosecond steps since 1601-01-01 UTC; the second number is 1970-01-01 00:00 UTC.
    constexpr std::uint64_t UNIX_EPOCH = 116444736000000000;
    FILETIME now {};
    ::GetSystemTimePreciseAsFileTime(&now);
    std::uint64_t const ticks = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    if (ticks <= UNIX_EPOCH)
        return 0;
    return static_cast<std::int64_t>((ticks - UNIX_EPOCH) / 10000);
}

} // namespace platform
