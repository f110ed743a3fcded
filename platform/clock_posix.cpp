/*
 * Folds the wall clock's seconds and nanoseconds into whole milliseconds, with 0 for earlier
 * times.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace platform {

std::int64_t precise_unix_ms()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0 || (now.tv_sec == 0 && now.tv_nsec == 0))
        return 0;
    // 1 s and 2'999'999 ns give 1002.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace platform
