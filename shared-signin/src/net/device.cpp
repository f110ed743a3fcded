#include "shared-signin/src/net/device.hpp"

#include "platform/env.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared_signin {

namespace fs = std::filesystem;

namespace {

// Units of the stale test: the lock file's age is compared in 100-nanosecond steps.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

fs::path temp_dir()
{
    auto tmpdir = platform::env_var_os("TMPDIR");
    if (tmpdir && !tmpdir->empty())
        return *tmpdir;
    return "/tmp";
}

std::string errno_text(std::string_view doing, fs::path const& path, int error)
{
    return fmt::format("{} {}: {}", doing, path.string(), std::strerror(error));
}

fs::file_time_type file_time_of(struct timespec const& t)
{
    auto const since_epoch = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch));
}

bool stat_is_stale(struct stat const& info)
{
    return lock_file_is_stale(file_time_of(info.st_mtim), std::chrono::file_clock::now());
}

// Removes the stale lock file that `seen` describes (as stat saw it, through a symbolic link).
// Removing by name alone would race with another waiter that removed the same stale file and
// created its own lock a moment earlier, and leave two holders. So the file is first renamed aside
// (atomically) and looked at again: if it is no longer the stale file, it is put back. A directory
// cannot be removed as a file: it is left where it stands, as a failed removal would leave it.
void remove_stale_lock(fs::path const& path, struct stat const& seen)
{
    if (S_ISDIR(seen.st_mode))
        return;
    static std::atomic<unsigned> counter { 0 };
    fs::path aside = path;
    aside += fmt::format(".stale-{}-{}", ::getpid(), counter.fetch_add(1));
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return;
    struct stat moved {};
    bool const same = ::stat(aside.c_str(), &moved) == 0 && moved.st_dev == seen.st_dev
        && moved.st_ino == seen.st_ino && stat_is_stale(moved);
    if (!same)
        (void)::link(aside.c_str(), path.c_str());
    (void)::unlink(aside.c_str());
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
    fs::path const base = runtime && !runtime->empty() ? fs::path(*runtime) : temp_dir();
    auto home = platform::env_var_os("HOME");
    return base / signin_dir_name(home ? std::optional<std::string_view>(*home) : std::nullopt);
}

DeviceLock::DeviceLock(fs::path path)
    : m_path(std::move(path))
    , m_held(true)
{
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_held(std::exchange(other.m_held, false))
{
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

DeviceLock::~DeviceLock()
{
    release();
}

void DeviceLock::release()
{
    if (!m_held)
        return;
    (void)::unlink(m_path.c_str());
    m_held = false;
}

bool lock_file_is_stale(fs::file_time_type modified, fs::file_time_type now)
{
    if (now < modified)
        return false;
    return std::chrono::duration_cast<Ticks>(now - modified) > DEVICE_LOCK_STALE_AGE;
}

std::expected<DeviceLock, LockFailure> acquire_device_lock(fs::path const& directory, std::chrono::milliseconds timeout)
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
        FileDescriptor const file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() >= 0) {
            std::string const content = fmt::format("{}\n", ::getpid());
            (void)!::write(file.get(), content.data(), content.size());
            return DeviceLock(path);
        }
        if (errno != EEXIST)
            return std::unexpected(LockFailure { LockFailureKind::Error, errno_text("cannot create", path, errno) });

        struct stat info {};
        if (!removed_stale && ::stat(path.c_str(), &info) == 0 && stat_is_stale(info)) {
            remove_stale_lock(path, info);
            removed_stale = true;
            continue;
        }
        if (std::chrono::steady_clock::now() - start >= timeout)
            return std::unexpected(LockFailure { LockFailureKind::TimedOut, "timed out waiting for " + path.string() });
        std::this_thread::sleep_for(DEVICE_LOCK_POLL);
        removed_stale = false;
    }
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
    // Plain reads: a stream would throw on a directory standing where the file should be.
    fs::path const path = directory / "signed-out-at";
    FileDescriptor const file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return 0;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t const count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return 0;
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return parse_signed_out_at(text);
}

std::int64_t now_unix_ms()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0 || (now.tv_sec == 0 && now.tv_nsec == 0))
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace shared_signin
