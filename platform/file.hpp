#pragma once

// The few file operations that the device files of the shared sign-in need, where their form
// differs between systems: exclusive creation of a file that its creator keeps open (the lock
// between processes), the removal of a stale file or of one's own file without removing another
// process's fresh one, and plain whole-file reads.
//
// What holds between processes of ours. On POSIX systems both removals take the removal guard,
// an exclusive flock(2) on the file's directory, and look at the path again under it: while the
// guard is held nobody else of ours removes the file, and nobody can create one since it exists,
// so the file seen is the one removed. Where the directory cannot be opened or locked (a file
// system without flock) the removal goes ahead unguarded. On Windows a removal opens the file,
// looks at it through that handle and deletes it through the same handle, so what is removed is
// exactly the file judged, with no guard needed; see file_windows.cpp for what the system allows.
// A process killed at any step leaves nothing but the file itself, and its guard goes with it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user's temporary directory: $TMPDIR or /tmp on POSIX systems, GetTempPathW on Windows.
std::filesystem::path temp_dir();

enum class FileCreateFailureKind {
    AlreadyExists, // something stands at the path (EEXIST; ERROR_FILE_EXISTS 80, ERROR_ALREADY_EXISTS 183)
    Other,
};

struct FileCreateFailure {
    FileCreateFailureKind kind;
    std::string text; // "cannot create PATH: why"
};

// A file that this process created and keeps open. While it is open its identity (device and
// inode; volume and file index on Windows) belongs to no other file, which tells it apart from a
// file that took its name later. Closing it, by close() or destruction, never removes the file.
class CreatedFile {
public:
    CreatedFile();
    CreatedFile(CreatedFile&& other) noexcept;
    CreatedFile& operator=(CreatedFile&& other) noexcept;
    CreatedFile(CreatedFile const&) = delete;
    CreatedFile& operator=(CreatedFile const&) = delete;
    ~CreatedFile();

    bool is_open() const { return m_state != nullptr; }
    void close();

    // The open file of each system, in its implementation file.
    struct State;

private:
    explicit CreatedFile(std::unique_ptr<State> state);
    friend std::expected<CreatedFile, FileCreateFailure> file_create_new(std::filesystem::path const&, std::string_view);
    friend void file_remove_own(std::filesystem::path const&, CreatedFile&);

    std::unique_ptr<State> m_state;
};

// Creates the file for writing only when nothing stands at the path, as one atomic step, writes
// the content (a write error is ignored: the file exists either way) and keeps it open.
std::expected<CreatedFile, FileCreateFailure> file_create_new(std::filesystem::path const& path, std::string_view content);

// Removes the file at the path only while the path still names `file` itself (a symbolic link
// standing there is neither followed nor removed), then closes `file`. Nothing happens when
// `file` is closed already. A failure is ignored.
void file_remove_own(std::filesystem::path const& path, CreatedFile& file);

using FileAgeTest = std::function<bool(std::filesystem::file_time_type modified)>;

// For tests: the points between the steps of a stale file's removal, where a test acts as
// another process. The program passes none.
struct StaleRemovalSteps {
    std::function<void()> found_stale;   // the file was seen stale; the guard is not taken yet
    std::function<void()> guard_taken;   // the guard is held; the file is not looked at again yet
    std::function<void()> before_remove; // the guard is held and the file was seen stale again
};

inline void play_step(StaleRemovalSteps const* steps, std::function<void()> const StaleRemovalSteps::* step)
{
    if (steps && steps->*step)
        (steps->*step)();
}

// Looks at the file's last-modification time (following symbolic links) and, when `is_stale`
// says so, looks again under the removal guard and removes that very file if it is still stale: a
// file that another process put there in the meantime is left alone. A directory is never
// removed. Answers whether the file was found stale at the first look, whether or not it was then
// removed; false when its time cannot be read.
bool file_remove_if_stale(std::filesystem::path const& path, FileAgeTest const& is_stale, StaleRemovalSteps const* steps = nullptr);

// Creates the file, or empties it when it exists, and writes the whole text in one write, so a
// reader sees the old content, an empty file or the new text, never a part of it.
std::expected<void, std::string> file_write_whole(std::filesystem::path const& path, std::string_view text);

// The file's whole content; empty when it cannot be opened or read (a directory included).
std::optional<std::string> file_read_to_string(std::filesystem::path const& path);

} // namespace platform
