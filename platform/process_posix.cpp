#include "platform/process.hpp"

#include "platform/file_descriptor_posix.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

std::string system_error(std::string_view what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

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

// Starts the checked command with the file actions given, the program looked up on PATH.
Result<pid_t> spawn(Command const& command, SpawnActions& actions)
{
    if (auto checked = check_command(command); !checked)
        return Error(checked.error());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (auto const& arg : command.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0)
        return Error(system_error("cannot start " + command.program, spawned));
    return pid;
}

// The exit code of a wait status; empty when a signal ended the program.
std::optional<int> exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return std::nullopt;
}

Result<int> wait_for_exit(pid_t pid, std::string const& program)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error(system_error("cannot wait for " + program, errno));
    }
    return status;
}

// Starts the command with standard input inherited and both output streams as asked.
Result<pid_t> spawn_with_output(Command const& command)
{
    SpawnActions actions;
    if (command.output == Stdio::Null) {
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    return spawn(command, actions);
}

} // namespace

Result<ProcessOutput> process_run_output(Command const& command)
{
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

    auto pid = spawn(command, actions);
    out->write_end.reset();
    err->write_end.reset();
    if (!pid)
        return Error(pid.error());

    ProcessOutput output;
    auto drained = drain(out->read_end, output.standard_output, err->read_end, output.standard_error);
    // Close our ends first so that a child still writing gets EPIPE instead of blocking the wait.
    out->read_end.reset();
    err->read_end.reset();

    auto status = wait_for_exit(*pid, command.program);
    if (!status)
        return Error(status.error());
    if (!drained)
        return Error(drained.error());
    output.exit_code = exit_code_of(*status);
    return output;
}

Result<std::optional<int>> process_run_status(Command const& command)
{
    auto pid = spawn_with_output(command);
    if (!pid)
        return Error(pid.error());
    auto status = wait_for_exit(*pid, command.program);
    if (!status)
        return Error(status.error());
    return exit_code_of(*status);
}

Result<void> process_spawn(Command const& command)
{
    auto pid = spawn_with_output(command);
    if (!pid)
        return Error(pid.error());
    // Nobody waits for the child; a thread of its own reaps it when it ends.
    std::thread([pid = *pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

Result<std::filesystem::path> current_exe_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error("cannot find the running program: " + error.message());
    return path;
}

std::uint32_t current_process_id()
{
    return static_cast<std::uint32_t>(::getpid());
}

} // namespace platform
