#pragma once

// Helpers that only the Windows side of the platform seams uses: UTF-8 and UTF-16 text, and the
// message text of a Windows error code.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; empty when the text holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);

// UTF-16 to UTF-8, an unpaired surrogate written as its own three-byte form (which no UTF-8
// validator accepts), so that text which is not valid Unicode stays recognisable as such.
std::string narrow_lossless(std::wstring_view text);

// "the system's message (error N)" for a Windows error code.
std::string error_text(DWORD code);

// Closes a handle once, on every path.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
    {
    }
    Handle(Handle&& other) noexcept
        : m_handle(other.release())
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    HANDLE release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset()
    {
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle { nullptr };
};

} // namespace platform::win32
