#include "shared-signin/src/net/device.hpp"

#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>
#include <utility>

namespace shared_signin {

namespace fs = std::filesystem;

namespace {

// Units of the stale test: the lock file's age is compared in 100-nanosecond steps.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

bool is_stale_now(fs::file_time_type modified)
{
    return lock_file_is_stale(modified, std::chrono::file_clock::now());
}

} // namespace

std::string signin_dir_name(std::optional<std::string_view> home)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    if (home && platform::utf8_is_valid(*home)) {
        for (char c : *home) {
            hash ^= static_cast<std::uint8_t>(c);
            hash *= 0x100000001b3ULL;
        }
    }
    return fmt::format("velro-signin-{:08x}", static_cast<std::uint32_t>(hash));
}

fs::path signin_dir()
{
    if (auto explicit_dir = platform::env_var_os("VELRO_SIGNIN_DIR"); explicit_dir && !explicit_dir->empty())
        return *explicit_dir;
    auto runtime = platform::env_var_os("XDG_RUNTIME_DIR");
    fs::path const base = runtime && !runtime->empty() ? fs::path(*runtime) : platform::temp_dir();
    auto home = platform::env_var_os("HOME");
    return base / signin_dir_name(home ? std::optional<std::string_view>(*home) : std::nullopt);
}

DeviceLock::DeviceLock(fs::path path, platform::CreatedFile file)
    : m_path(std::move(path))
    , m_file(std::move(file))
{
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept = default;

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_file = std::move(other.m_file);
    }
    return *this;
}

DeviceLock::~DeviceLock()
{
    release();
}

void DeviceLock::release()
{
    platform::file_remove_own(m_path, m_file);
}

bool lock_file_is_stale(fs::file_time_type modified, fs::file_time_type now)
{
    if (now < modified)
        return false;
    return std::chrono::duration_cast<Ticks>(now - modified) > DEVICE_LOCK_STALE_AGE;
}

// Makes the guard of a file just created; the one friend of DeviceLock's constructor.
struct DeviceLockMaker {
    static DeviceLock make(fs::path path, platform::CreatedFile file) { return DeviceLock(std::move(path), std::move(file)); }
};

namespace {

std::expected<DeviceLock, LockFailure> acquire(fs::path const& directory, std::chrono::milliseconds timeout, DeviceLockSteps const* steps)
{
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return std::unexpected(LockFailure { LockFailureKind::Error,
            fmt::format("cannot create {}: {}", directory.string(), error.message()) });

    fs::path const path = directory / "device.lock";
    auto const start = std::chrono::steady_clock::now();
    // A stale file is removed and the attempt repeated at once, but only once per poll: a file
    // that cannot be removed, or reappears stale, then waits like a live one and the timeout ends
    // the wait.
    bool removed_stale = false;
    for (;;) {
        auto created = platform::file_create_new(path, fmt::format("{}\n", platform::current_process_id()));
        if (created)
            return DeviceLockMaker::make(path, std::move(*created));
        if (created.error().kind != platform::FileCreateFailureKind::AlreadyExists)
            return std::unexpected(LockFailure { LockFailureKind::Error, created.error().text });

        if (!removed_stale && platform::file_remove_if_stale(path, is_stale_now, steps)) {
            removed_stale = true;
            continue;
        }
        if (std::chrono::steady_clock::now() - start >= timeout)
            return std::unexpected(LockFailure { LockFailureKind::TimedOut, "timed out waiting for " + path.string() });
        std::this_thread::sleep_for(DEVICE_LOCK_POLL);
        removed_stale = false;
    }
}

} // namespace

std::expected<DeviceLock, LockFailure> acquire_device_lock(fs::path const& directory, std::chrono::milliseconds timeout)
{
    return acquire(directory, timeout, nullptr);
}

std::expected<DeviceLock, LockFailure> acquire_device_lock_stepped(fs::path const& directory, std::chrono::milliseconds timeout,
    DeviceLockSteps const& steps)
{
    return acquire(directory, timeout, &steps);
}

std::int64_t parse_signed_out_at(std::string_view text)
{
    if (!platform::utf8_is_valid(text))
        return 0;
    text = platform::text_trim(text);
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // from_chars takes a minus sign but no plus sign.
    std::string_view const number = text.starts_with('+') ? digits : text;
    std::int64_t value = 0;
    auto const [end, result] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result != std::errc {} || end != number.data() + number.size())
        return 0;
    return value;
}

std::int64_t read_signed_out_at(fs::path const& directory)
{
    auto const text = platform::file_read_to_string(directory / "signed-out-at");
    if (!text)
        return 0;
    return parse_signed_out_at(*text);
}

std::int64_t next_signed_out_at(std::int64_t previous, std::int64_t now)
{
    if (previous == std::numeric_limits<std::int64_t>::max())
        return previous;
    return std::max(now, previous + 1);
}

platform::Result<std::int64_t> advance_signed_out_at(fs::path const& directory)
{
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    std::int64_t const value = next_signed_out_at(read_signed_out_at(directory), now_unix_ms());
    // One write of the whole text: a reader sees the old value, an empty file (which reads as 0)
    // or the new value, never a part of it.
    if (auto written = platform::file_write_whole(directory / "signed-out-at", fmt::format("{}\n", value)); !written)
        return platform::Error(written.error());
    return value;
}

std::int64_t now_unix_ms()
{
    return platform::precise_unix_ms();
}

} // namespace shared_signin
