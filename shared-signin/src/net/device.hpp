#pragma once

// The files that the platform's desktop apps on one device share: the sign-in directory, the
// device lock and the sign-out marker, and the clock that the marker and the record use.

#include "platform/file.hpp"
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

// Why acquire_device_lock gave up: the wait ran out, or the directory or the file could not be
// made (the text says why). Callers turn both into a busy answer.
enum class LockFailureKind { TimedOut, Error };

struct LockFailure {
    LockFailureKind kind;
    std::string text;
};

class DeviceLock;

// Creates the directory if needed and takes device.lock by exclusive creation, polling every
// 40 ms. One attempt is always made before the timeout (a duration of the monotonic clock) is
// looked at; a file older than 20 s by the wall clock is removed and the attempt repeated at once.
//
// What holds between processes that run this code: a file is removed only when it is seen stale
// under the removal guard of platform/file.hpp (on POSIX systems an exclusive flock(2) on the
// directory; on Windows the handle through which the file is judged and deleted), and a holder's
// release removes the file only while it is still the holder's own (the file it keeps open, told
// apart by its identity). So two waiters never both take the lock over one stale file, a waiter
// never removes a lock that was just taken, and a holder that lost its file for being older than
// 20 s does not remove its successor's file: at every moment the lock is free or the file of
// exactly one holder. A holder that keeps the lock past 20 s still loses it while it works; that
// is what the stale age means. A process killed at any step leaves no file but device.lock, and
// its guard goes with it. Peers that speak the plain protocol (exclusive creation, removal when
// stale by age, removal on release) understand the file as before; their removals take no guard,
// so between them and us the plain protocol's races remain.
std::expected<DeviceLock, LockFailure> acquire_device_lock(std::filesystem::path const& directory, std::chrono::milliseconds timeout);

// For tests: the points between the steps of a stale file's removal, where a test acts as another
// process. The program's acquire_device_lock passes none.
using DeviceLockSteps = platform::StaleRemovalSteps;
std::expected<DeviceLock, LockFailure> acquire_device_lock_stepped(std::filesystem::path const& directory,
    std::chrono::milliseconds timeout, DeviceLockSteps const& steps);

// Holds device.lock while `held`, with the created file kept open; releasing removes the file
// once, and only while it is still this holder's file.
class DeviceLock {
public:
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(DeviceLock const&) = delete;
    DeviceLock& operator=(DeviceLock const&) = delete;
    ~DeviceLock();

    void release();

    std::filesystem::path const& path() const { return m_path; }
    bool held() const { return m_file.is_open(); }

private:
    // Born held, with the file just created, by acquire_device_lock only.
    DeviceLock(std::filesystem::path path, platform::CreatedFile file);
    friend struct DeviceLockMaker;

    std::filesystem::path m_path;
    // Open while held: its identity cannot be reused meanwhile, so it tells this holder's file apart.
    platform::CreatedFile m_file;
};

// Whether a lock file modified at `modified` is stale at `now` (both wall-clock times). A file
// from the future is live.
bool lock_file_is_stale(std::filesystem::file_time_type modified, std::filesystem::file_time_type now);

// The marker "signed-out-at" of the directory in Unix milliseconds; 0 when it is missing or unreadable.
std::int64_t read_signed_out_at(std::filesystem::path const& directory);

// The marker's text: Unicode white space around an optional sign and decimal digits. 0 for
// anything else, invalid UTF-8 and values outside the signed 64-bit range included.
std::int64_t parse_signed_out_at(std::string_view text);

// The marker value that a sign-out writes after `previous`: the larger of `now` and previous + 1,
// so the marker always grows, also when the clock is behind a marker written earlier. The largest
// 64-bit value cannot grow and stays.
std::int64_t next_signed_out_at(std::int64_t previous, std::int64_t now);

// Advances the marker of the directory (created first if needed) to next_signed_out_at of its
// current value and now_unix_ms(), written whole as decimal and a line feed into a file created or
// emptied first. Answers the value written, or why it could not be written.
platform::Result<std::int64_t> advance_signed_out_at(std::filesystem::path const& directory);

// Milliseconds since 1970-01-01 00:00 UTC from the wall clock; 0 for a clock before that.
std::int64_t now_unix_ms();

} // namespace shared_signin
