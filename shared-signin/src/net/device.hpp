#pragma once

// The files that the platform's desktop apps on one device share: the sign-in directory, the
// device lock and the sign-out marker, and the clock that the marker and the record use.

#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

inline constexpr std::chrono::seconds DEVICE_LOCK_TIMEOUT { 3 };
// A lock file older than this (by its modification time) is stale; exactly this old is live.
inline constexpr std::chrono::seconds DEVICE_LOCK_STALE_AGE { 20 };
inline constexpr std::chrono::milliseconds DEVICE_LOCK_POLL { 40 };

// $VELRO_SIGNIN_DIR when set and not empty, unchanged; otherwise $XDG_RUNTIME_DIR (when set and
// not empty) or the temporary directory, joined with "velro-signin-" and the low 32 bits of the
// FNV-1a 64 hash of $HOME as 8 lower-case hex digits. Does not create the directory.
std::filesystem::path signin_dir();

// "velro-signin-" and the hash of the given home (no bytes hashed when there is none or it is not UTF-8).
std::string signin_dir_name(std::optional<std::string_view> home);

// Holds device.lock while `held`; releasing removes the file without looking at it, once.
enum class LockFailureKind { TimedOut, Error };

struct LockFailure {
    LockFailureKind kind;
    std::string text;
};

class DeviceLock;

// Creates the directory if needed and takes device.lock by exclusive creation, polling every
// 40 ms. One attempt is always made before the timeout (a duration of the monotonic clock) is
// looked at; a file older than 20 s by the wall clock is removed and the attempt repeated at once.
std::expected<DeviceLock, LockFailure> acquire_device_lock(std::filesystem::path const& directory, std::chrono::milliseconds timeout);

class DeviceLock {
public:
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(DeviceLock const&) = delete;
    DeviceLock& operator=(DeviceLock const&) = delete;
    ~DeviceLock();

    void release();

    std::filesystem::path const& path() const { return m_path; }
    bool held() const { return m_held; }

private:
    // Born held, by acquire_device_lock only.
    explicit DeviceLock(std::filesystem::path path);
    friend std::expected<DeviceLock, LockFailure> acquire_device_lock(std::filesystem::path const&, std::chrono::milliseconds);

    std::filesystem::path m_path;
    bool m_held;
};

// Whether a lock file modified at `modified` is stale at `now` (both wall-clock times). A file
// from the future is live.
bool lock_file_is_stale(std::filesystem::file_time_type modified, std::filesystem::file_time_type now);

// The marker "signed-out-at" of the directory in Unix milliseconds; 0 when it is missing or unreadable.
std::int64_t read_signed_out_at(std::filesystem::path const& directory);

// The marker's text: Unicode white space around an optional sign and decimal digits. 0 for
// anything else, invalid UTF-8 and values outside the signed 64-bit range included.
std::int64_t parse_signed_out_at(std::string_view text);

// Milliseconds since 1970-01-01 00:00 UTC from the wall clock; 0 for a clock before that.
std::int64_t now_unix_ms();

} // namespace shared_signin
