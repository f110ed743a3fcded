#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace velro {

// The open download of an installer: its file, the size the page announced (0 when it did not
// say) and the decoded bytes appended so far.
struct PendingDownload {
    std::filesystem::path path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
};

// The payload of the progress event: percent is 0 to 100, or -1 when no total was announced.
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};

// The self-update state, one per application, kept in the framework's managed state: a lock
// with poisoning around the open download. A holder that fails while holding the lock (an
// exception leaves the guard's scope) poisons it, and every later user is refused, since the
// download it was changing may be half-updated.
class UpdateSlot {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_slot(std::exchange(other.m_slot, nullptr))
            , m_lock(std::move(other.m_lock))
            , m_exceptions(other.m_exceptions)
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_slot && std::uncaught_exceptions() > m_exceptions)
                m_slot->m_poisoned = true;
        }

        std::optional<PendingDownload>& operator*() const { return m_slot->m_download; }
        std::optional<PendingDownload>* operator->() const { return &m_slot->m_download; }

    private:
        friend class UpdateSlot;
        explicit Guard(UpdateSlot& slot)
            : m_slot(&slot)
            , m_lock(slot.m_mutex)
            , m_exceptions(std::uncaught_exceptions())
        {
        }

        UpdateSlot* m_slot;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // The held lock, or "state poisoned" once a holder has failed while holding it.
    platform::Result<Guard> lock()
    {
        Guard guard(*this);
        if (m_poisoned)
            return platform::Error(std::string("state poisoned"));
        return guard;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    std::optional<PendingDownload> m_download;
};

} // namespace velro
