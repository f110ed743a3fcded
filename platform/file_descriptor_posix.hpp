#pragma once

// The POSIX side of the platform layer owns its open descriptors through this one class.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Owns one open file descriptor (or none, -1) and closes it when it goes; move-only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Closes now, so that a failure of the close (a full disk on some file systems) is seen.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd { -1 };
};

// The text of a failed file operation: "DOING PATH: the system's reason for ERROR".
inline std::string errno_text(std::string_view doing, std::filesystem::path const& path, int error)
{
    return std::string(doing) + " " + path.string() + ": " + std::strerror(error);
}

} // namespace platform
