#pragma once

#include <mutex>

namespace velro {

// The self-update state, one per application, kept in the framework's managed state. Registered
// empty at setup: the lock that one update at a time holds (the download it fills in chunks
// comes with the update commands).
struct UpdateSlot {
    std::mutex lock;
};

} // namespace velro
