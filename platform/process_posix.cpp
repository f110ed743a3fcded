#include "platform/process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

extern char** environ;

namespace platform {

namespace {

std::string system_error(std::string_view what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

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

private:
    int m_fd { -1 };
};

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

Result<Pipe> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error(system_error("cannot create a pipe", errno));
    return Pipe { FileDescriptor(fds[0]), FileDescriptor(fds[1]) };
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Reads both streams to their end together, so that a child filling one pipe never blocks.
Result<void> drain(FileDescriptor& out, std::string& out_text, FileDescriptor& err, std::string& err_text)
{
    std::array<char, 4096> buffer;
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[2] = { { out.get(), POLLIN, 0 }, { err.get(), POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Error(system_error("cannot read the program's output", errno));
        }
        std::pair<FileDescriptor*, std::string*> streams[2] = { { &out, &out_text }, { &err, &err_text } };
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Error(system_error("cannot read the program's output", errno));
            if (n == 0)
                streams[i].first->reset();
            else
                streams[i].second->append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    return {};
}

} // namespace

Result<ProcessOutput> process_run_output(Command const& command)
{
    auto has_nul = [](std::string const& text) { return text.find('\0') != std::string::npos; };
    if (command.program.empty() || has_nul(command.program) || std::ranges::any_of(command.args, has_nul))
        return Error(std::string("invalid command: empty program or a NUL byte in an argument"));
    auto out = make_pipe();
    if (!out)
        return Error(out.error());
    auto err = make_pipe();
    if (!err)
        return Error(err.error());

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out->write_end.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err->write_end.get(), STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (auto const& arg : command.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), nullptr, argv.data(), environ);
    out->write_end.reset();
    err->write_end.reset();
    if (spawned != 0)
        return Error(system_error("cannot start " + command.program, spawned));

    ProcessOutput output;
    auto drained = drain(out->read_end, output.standard_output, err->read_end, output.standard_error);
    // Close our ends first so that a child still writing gets EPIPE instead of blocking the wait.
    out->read_end.reset();
    err->read_end.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error(system_error("cannot wait for " + command.program, errno));
    }
    if (!drained)
        return Error(drained.error());
    if (WIFEXITED(status))
        output.exit_code = WEXITSTATUS(status);
    return output;
}

} // namespace platform
