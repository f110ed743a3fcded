#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since 1970-01-01 00:00 UTC from the system's precise wall clock, rounded down;
// 0 when the clock is not later than that moment.
std::int64_t precise_unix_ms();

} // namespace platform
