#include "platform/file.hpp"

#include "platform/win32.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

using win32::Handle;

// FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000;

fs::file_time_type file_time_of(FILETIME const& time)
{
    std::int64_t const ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - FILETIME_UNIX_EPOCH;
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::file_clock::from_sys(std::chrono::sys_time<Ticks>(Ticks(ticks)));
}

// FileDispositionInfoEx, which MinGW's headers declare only for a later _WIN32_WINNT than ours.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Marks the open file for deletion. With POSIX semantics (NTFS on Windows 10 1809 and later) its
// name goes at once; otherwise when the last handle to the file closes.
bool delete_by_handle(HANDLE file)
{
    FILE_DISPOSITION_INFO_EX posix { FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS };
    if (::SetFileInformationByHandle(file, FILE_DISPOSITION_INFO_EX_CLASS, &posix, sizeof(posix)))
        return true;
    FILE_DISPOSITION_INFO classic { TRUE };
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &classic, sizeof(classic));
}

// The lock's handles read no data: they share everything with other openers.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(BY_HANDLE_FILE_INFORMATION const& a, BY_HANDLE_FILE_INFORMATION const& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

fs::path temp_dir()
{
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    buffer.resize(length <= buffer.size() ? length : 0);
    return fs::path(buffer);
}

struct CreatedFile::State {
    Handle file;
};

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

std::expected<CreatedFile, FileCreateFailure> file_create_new(fs::path const& path, std::string_view content)
{
    Handle written(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!written) {
        DWORD const error = ::GetLastError();
        bool const exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return std::unexpected(FileCreateFailure { exists ? FileCreateFailureKind::AlreadyExists : FileCreateFailureKind::Other,
            fmt::format("cannot create {}: {}", path.string(), win32::error_text(error)) });
    }
    DWORD count = 0;
    (void)::WriteFile(written.get(), content.data(), static_cast<DWORD>(content.size()), &count, nullptr);
    // What is kept open is the same file reopened for its attributes only, so that the file is as
    // open to other readers as a closed one; should that fail, the writing handle is kept.
    Handle kept(::ReOpenFile(written.get(), FILE_READ_ATTRIBUTES, SHARE_ALL, 0));
    auto state = std::make_unique<CreatedFile::State>();
    state->file = kept ? std::move(kept) : std::move(written);
    return CreatedFile(std::move(state));
}

// The removal is by handle, so no guard is needed: the file opened here is the file compared with
// the holder's own and the file deleted. What the system allows differs in one case. With POSIX
// delete semantics a stale file's name goes at once, as on POSIX systems. Without them (older
// systems, other file systems, Wine) the name of a deleted file stays until its last handle
// closes, and a holder that is still alive keeps one: its file, once taken as stale, blocks new
// creation until it releases, so that holder keeps the lock past the stale age. Windows answers
// such a creation with "access denied", which ends that wait as an error; Wine answers "already
// exists", and the wait goes on.
void file_remove_own(fs::path const& path, CreatedFile& file)
{
    if (!file.m_state)
        return;
    Handle const at_path(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION there {};
    BY_HANDLE_FILE_INFORMATION mine {};
    if (at_path && ::GetFileInformationByHandle(at_path.get(), &there) && ::GetFileInformationByHandle(file.m_state->file.get(), &mine)
        && same_file(there, mine))
        (void)delete_by_handle(at_path.get());
    file.close();
}

bool file_remove_if_stale(fs::path const& path, FileAgeTest const& is_stale, StaleRemovalSteps const* steps)
{
    // The time is read from an open handle, and the deletion goes through the same handle: what is
    // removed is exactly the file that was judged, never one that replaced it by name meanwhile.
    // The handle stands in for the guard of POSIX systems; the second look is through it too.
    Handle const file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    auto looks_stale = [&] { return ::GetFileInformationByHandle(file.get(), &info) && is_stale(file_time_of(info.ftLastWriteTime)); };
    if (!looks_stale())
        return false;
    play_step(steps, &StaleRemovalSteps::found_stale);
    play_step(steps, &StaleRemovalSteps::guard_taken);
    if (!looks_stale() || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    play_step(steps, &StaleRemovalSteps::before_remove);
    (void)delete_by_handle(file.get());
    return true;
}

std::expected<void, std::string> file_write_whole(fs::path const& path, std::string_view text)
{
    Handle const file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::unexpected(fmt::format("cannot create {}: {}", path.string(), win32::error_text(::GetLastError())));
    DWORD written = 0;
    if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return std::unexpected(fmt::format("cannot write {}: {}", path.string(), win32::error_text(::GetLastError())));
    if (written != text.size())
        return std::unexpected(fmt::format("cannot write {}: short write", path.string()));
    return {};
}

std::optional<std::string> file_read_to_string(fs::path const& path)
{
    Handle const file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
            return std::nullopt;
        if (count == 0)
            return text;
        text.append(buffer, count);
    }
}

} // namespace platform
