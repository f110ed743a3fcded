/*
 * Creates, removes, reads and writes whole files with POSIX calls. A CreatedFile keeps its
 * descriptor open, and file_remove_own compares that descriptor's device and inode with what
 * stands at the path. Since unlink works by name, both removals first lock the parent directory
 * and look at the path under that lock. Reading and writing whole files take no lock.
 */
#include "platform/file.hpp"

#include "platform/env.hpp"
#include "platform/file_descriptor_posix.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Seconds and nanoseconds are added, so 1 s and 500,000,000 ns become 1.5 s since the Unix epoch;
// from_sys then moves that to the file clock's own epoch.
fs::file_time_type file_time_of(struct timespec const& t)
{
    auto const since_epoch = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch));
}

// The removal guard: an exclusive flock(2) on the directory, held for a few system calls only.
class RemovalGuard {
public:
    // A bare file name has an empty parent path, which stands for the current directory. Each
    // guard opens the directory itself, so guards in two threads of one process exclude each other
    // too.
    explicit RemovalGuard(fs::path const& directory)
        : m_directory(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_directory.get() >= 0)
            while (::flock(m_directory.get(), LOCK_EX) != 0 && errno == EINTR) { }
    }

private:
    // Closing the descriptor drops the lock; so does the death of the process.
    FileDescriptor m_directory;
};

// A file that is gone or cannot be examined counts as not stale.
bool stat_is_stale(fs::path const& path, FileAgeTest const& is_stale)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && is_stale(file_time_of(info.st_mtim));
}

} // namespace

struct CreatedFile::State {
    explicit State(int fd)
        : file(fd)
    {
    }
    FileDescriptor file;
};

// The special members are defined here because unique_ptr can destroy a State only where that type
// is complete.
CreatedFile::CreatedFile() = default;
CreatedFile::CreatedFile(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
CreatedFile::CreatedFile(CreatedFile&& other) noexcept = default;
CreatedFile& CreatedFile::operator=(CreatedFile&& other) noexcept = default;
CreatedFile::~CreatedFile() = default;

void CreatedFile::close()
{
    m_state.reset();
}

fs::path temp_dir()
{
    auto tmpdir = env_var_os("TMPDIR");
    if (tmpdir && !tmpdir->empty())
        return *tmpdir;
    return "/tmp";
}

std::expected<CreatedFile, FileCreateFailure> file_create_new(fs::path const& path, std::string_view content)
{
    // O_CREAT with O_EXCL makes the check and the creation one step, and fails on a symbolic link
    // too, even a dangling one.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        int const error = errno;
        return std::unexpected(FileCreateFailure { error == EEXIST ? FileCreateFailureKind::AlreadyExists : FileCreateFailureKind::Other,
            errno_text("cannot create", path, error) });
    }
    auto state = std::make_unique<CreatedFile::State>(fd);
    (void)!::write(fd, content.data(), content.size());
    return CreatedFile(std::move(state));
}

void file_remove_own(fs::path const& path, CreatedFile& file)
{
    if (!file.m_state)
        return;
    {
        RemovalGuard const guard(path.parent_path());
        struct stat at_path {};
        struct stat mine {};
        // Inode numbers are unique only within one device, so both must match. If another process
        // has since put its own file at the path, the inode differs and that file stays.
        if (::lstat(path.c_str(), &at_path) == 0 && ::fstat(file.m_state->file.get(), &mine) == 0
            && at_path.st_dev == mine.st_dev && at_path.st_ino == mine.st_ino)
            (void)::unlink(path.c_str());
    }
    // Closed only after the comparison: once released, the inode number could be reused for
    // another process's file.
    file.close();
}

bool file_remove_if_stale(fs::path const& path, FileAgeTest const& is_stale, StaleRemovalSteps const* steps)
{
    if (!stat_is_stale(path, is_stale))
        return false;
    play_step(steps, &StaleRemovalSteps::found_stale);
    // Two processes may both have seen the file stale. If the first removes it and a fresh one is
    // created, the second gets the lock afterwards, sees the fresh time and leaves that file
    // alone.
    RemovalGuard const guard(path.parent_path());
    play_step(steps, &StaleRemovalSteps::guard_taken);
    // A symbolic link is judged by what it points to but removed itself; unlink fails on a
    // directory, which is left where it stands.
    if (!stat_is_stale(path, is_stale))
        return true;
    play_step(steps, &StaleRemovalSteps::before_remove);
    (void)::unlink(path.c_str());
    return true;
}

std::expected<void, std::string> file_write_whole(fs::path const& path, std::string_view text)
{
    FileDescriptor const file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return std::unexpected(errno_text("cannot create", path, errno));
    ssize_t written;
    do
        written = ::write(file.get(), text.data(), text.size());
    while (written < 0 && errno == EINTR);
    if (written < 0)
        return std::unexpected(errno_text("cannot write", path, errno));
    // A short write is reported, not continued with a second call. Empty text passes, as zero
    // bytes written equals its size.
    if (static_cast<std::size_t>(written) != text.size())
        return std::unexpected(fmt::format("cannot write {}: short write", path.string()));
    return {};
}

std::optional<std::string> file_read_to_string(fs::path const& path)
{
    // Plain reads: a stream would throw on a directory standing where the file should be.
    FileDescriptor const file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t const count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A directory can be opened for reading but fails here. An error part way discards what
        // was read, while an empty file ends the loop and gives an empty string.
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

} // namespace platform
