#pragma once

#include <mutex>

namespace velro {

// The self-update state, one per application, kept in the framework's managed state: a lock
// that one update at a time holds, and the download that it fills in chunks.
struct UpdateSlot {
    std::mutex lock;
};

} // namespace velro
