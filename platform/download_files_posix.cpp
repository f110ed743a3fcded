/*
 * Creates the folder and files of a download and appends to them through POSIX calls. Truncating
 * and appending share open_regular, which yields a descriptor only once the opened file has proved
 * to be a regular one. No descriptor is kept between calls: each function opens the file by name
 * and closes it again. The file must be created before the first append, because appending does
 * not create it.
 */
#include "platform/download_files.hpp"

#include "platform/file_descriptor_posix.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// O_NOFOLLOW refuses a link at the last step; O_NONBLOCK keeps a FIFO planted at the name from
// hanging the open, and the regular-file check then refuses it.
Result<FileDescriptor> open_regular(std::filesystem::path const& path, int flags)
{
    // The mode matters only with O_CREAT and is narrowed by the umask. A FIFO with no reader
    // already fails here with ENXIO; one with a reader opens and is refused below.
    FileDescriptor file(::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return Error(errno_text("cannot open", path, errno));
    // Asking the descriptor rather than the path ensures that the file checked is the file
    // written, even if the name is replaced meanwhile.
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return Error(errno_text("cannot read", path, errno));
    if (!S_ISREG(info.st_mode))
        return Error("cannot open " + path.string() + ": not a regular file");
    // The writes that follow should block as usual.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace

Result<void> create_own_folder(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error("cannot create " + folder.string() + ": " + error.message());
    struct stat info { };
    // lstat does not follow a link at the folder's name, so a link to a directory shows up as a
    // link and fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &info) != 0)
        return Error(errno_text("cannot read", folder, errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Error(folder.string() + " is not a folder of the current user's own");
    return {};
}

Result<void> file_create_truncate(std::filesystem::path const& file)
{
    auto opened = open_regular(file, O_CREAT | O_TRUNC);
    if (!opened)
        return Error(opened.error());
    FileDescriptor handle = std::move(*opened);
    if (handle.close() != 0)
        return Error(errno_text("cannot write", file, errno));
    return {};
}

Result<void> file_append_all(std::filesystem::path const& file, std::span<std::uint8_t const> bytes)
{
    // O_APPEND puts each write at the current end, so successive calls continue the file.
    auto opened = open_regular(file, O_APPEND);
    if (!opened)
        return Error(opened.error());
    FileDescriptor handle = std::move(*opened);
    while (!bytes.empty()) {
        ssize_t written = ::write(handle.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Error(errno_text("cannot write", file, errno));
        // A write may take only part: if 4 of 10 bytes go out, the next round starts at the fifth.
        // Empty input skips the loop.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (handle.close() != 0)
        return Error(errno_text("cannot write", file, errno));
    return {};
}

Result<std::uint64_t> file_length(std::filesystem::path const& file)
{
    struct stat info { };
    if (::lstat(file.c_str(), &info) != 0)
        return Error(errno_text("cannot read", file, errno));
    if (!S_ISREG(info.st_mode))
        return Error(file.string() + " is not a regular file");
    return static_cast<std::uint64_t>(info.st_size);
}

} // namespace platform
