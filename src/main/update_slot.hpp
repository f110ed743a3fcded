#pragma once

#include <mutex>

namespace velro {

// The self-update state, one per application, kept in the framework's managed state: a lock
// that one update at a time holds, and the download that it fills in chunks.
struct UpdateSlot {
    UpdateSlot() = default;
    // Only an empty slot is ever moved (into the state store), so the copy starts free.
    UpdateSlot(UpdateSlot&&) noexcept { }

    std::mutex lock;
};

} // namespace velro
