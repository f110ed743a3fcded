#include "platform/process.hpp"

#include "platform/env.hpp"
#include "platform/win32.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace platform {

namespace {

using win32::Handle;

// One argument as the C runtime's parser (CommandLineToArgvW) reads it back: quoted when it is
// empty or holds a blank or a quote; backslashes are doubled only where a quote follows them.
void append_quoted(std::wstring& line, std::wstring_view arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(2 * backslashes + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

bool is_file(std::wstring const& path)
{
    DWORD const attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A program named without a directory is looked up on PATH, then in the system folders, with
// ".exe" added when it has no extension. Unlike CreateProcessW's own search, the current folder
// and the shell's folder are never looked in, so a file planted there cannot stand in for "cmd".
Result<std::wstring> resolve_program(std::string const& program)
{
    std::wstring name = win32::widen(program);
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return name;
    if (name.find(L'.') == std::wstring::npos)
        name += L".exe";
    std::vector<std::wstring> folders;
    if (auto path = env_var_os("PATH")) {
        std::wstring const list = win32::widen(*path);
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t const end = std::min(list.find(L';', start), list.size());
            std::wstring folder = list.substr(start, end - start);
            std::erase(folder, L'"');
            if (!folder.empty())
                folders.push_back(std::move(folder));
            start = end + 1;
        }
    }
    std::array<wchar_t, MAX_PATH> buffer {};
    if (UINT length = ::GetSystemDirectoryW(buffer.data(), buffer.size()); length > 0 && length < buffer.size())
        folders.emplace_back(buffer.data(), length);
    if (UINT length = ::GetWindowsDirectoryW(buffer.data(), buffer.size()); length > 0 && length < buffer.size())
        folders.emplace_back(buffer.data(), length);
    for (auto const& folder : folders) {
        std::wstring candidate = folder;
        if (candidate.back() != L'\\' && candidate.back() != L'/')
            candidate += L'\\';
        candidate += name;
        if (is_file(candidate))
            return candidate;
    }
    return Error("cannot start " + program + ": the program was not found");
}

Result<Handle> open_null(DWORD access)
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    Handle handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!handle)
        return Error("cannot open the null device: " + win32::error_text(::GetLastError()));
    return handle;
}

// An inheritable copy of one of our standard handles; empty when we have none.
Handle inheritable_copy(DWORD which)
{
    HANDLE const original = ::GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE)
        return Handle();
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return Handle();
    return Handle(copy);
}

struct ChildStdio {
    Handle input;
    Handle output;
    Handle error;
};

// Starts the program with exactly these three handles inherited (and no other of ours, even one
// that another thread has just made inheritable) and the caller's creation flags.
Result<Handle> start(Command const& command, ChildStdio const& stdio)
{
    auto program = resolve_program(command.program);
    if (!program)
        return Error(program.error());
    std::wstring line;
    append_quoted(line, *program);
    for (auto const& arg : command.args) {
        line += L' ';
        append_quoted(line, win32::widen(arg));
    }

    std::vector<HANDLE> inherited;
    for (Handle const* handle : { &stdio.input, &stdio.output, &stdio.error }) {
        if (*handle && std::ranges::find(inherited, handle->get()) == inherited.end())
            inherited.push_back(handle->get());
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return Error("cannot start " + command.program + ": " + win32::error_text(::GetLastError()));
    struct AttributeListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListGuard() { ::DeleteProcThreadAttributeList(list); }
    } guard { attributes };
    if (!inherited.empty()
        && !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(), inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return Error("cannot start " + command.program + ": " + win32::error_text(::GetLastError()));

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = stdio.input.get();
    startup.StartupInfo.hStdOutput = stdio.output.get();
    startup.StartupInfo.hStdError = stdio.error.get();
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION info {};
    DWORD const flags = command.creation_flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags, nullptr, nullptr,
            &startup.StartupInfo, &info))
        return Error("cannot start " + command.program + ": " + win32::error_text(::GetLastError()));
    ::CloseHandle(info.hThread);
    return Handle(info.hProcess);
}

// Standard input inherited, both output streams inherited or on the null device.
Result<Handle> start_with_own_stdio(Command const& command)
{
    if (auto checked = check_command(command); !checked)
        return Error(checked.error());
    ChildStdio stdio { inheritable_copy(STD_INPUT_HANDLE), {}, {} };
    if (command.output == Stdio::Null) {
        auto output = open_null(GENERIC_WRITE);
        auto error = open_null(GENERIC_WRITE);
        if (!output || !error)
            return Error(output ? error.error() : output.error());
        stdio.output = std::move(*output);
        stdio.error = std::move(*error);
    } else {
        stdio.output = inheritable_copy(STD_OUTPUT_HANDLE);
        stdio.error = inheritable_copy(STD_ERROR_HANDLE);
    }
    return start(command, stdio);
}

Result<DWORD> wait_for_exit(Handle const& process, std::string const& program)
{
    DWORD code = 0;
    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &code))
        return Error("cannot wait for " + program + ": " + win32::error_text(::GetLastError()));
    return code;
}

struct Pipe {
    Handle read_end;
    Handle write_end; // inheritable
};

Result<Pipe> make_pipe()
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
        return Error("cannot create a pipe: " + win32::error_text(::GetLastError()));
    Pipe pipe { Handle(read_end), Handle(write_end) };
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// Reads the pipe to its end; a broken pipe is the end.
Result<void> read_all(Handle const& pipe, std::string& text)
{
    std::array<char, 4096> buffer;
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(pipe.get(), buffer.data(), buffer.size(), &count, nullptr)) {
            DWORD const error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return {};
            return Error("cannot read the program's output: " + win32::error_text(error));
        }
        if (count == 0)
            return {};
        text.append(buffer.data(), count);
    }
}

} // namespace

Result<ProcessOutput> process_run_output(Command const& command)
{
    if (auto checked = check_command(command); !checked)
        return Error(checked.error());
    auto input = open_null(GENERIC_READ);
    if (!input)
        return Error(input.error());
    auto out = make_pipe();
    if (!out)
        return Error(out.error());
    auto err = make_pipe();
    if (!err)
        return Error(err.error());

    ChildStdio stdio { std::move(*input), std::move(out->write_end), std::move(err->write_end) };
    auto process = start(command, stdio);
    // Our copies of the write ends must go, or the reads below never see the end of the streams.
    stdio = {};
    if (!process)
        return Error(process.error());

    // Both streams are read at once, so that a child filling one pipe never blocks.
    ProcessOutput output;
    Result<void> error_read;
    std::thread error_reader([&] { error_read = read_all(err->read_end, output.standard_error); });
    auto output_read = read_all(out->read_end, output.standard_output);
    error_reader.join();

    auto code = wait_for_exit(*process, command.program);
    if (!code)
        return Error(code.error());
    if (!output_read)
        return Error(output_read.error());
    if (!error_read)
        return Error(error_read.error());
    output.exit_code = static_cast<int>(*code);
    return output;
}

Result<std::optional<int>> process_run_status(Command const& command)
{
    auto process = start_with_own_stdio(command);
    if (!process)
        return Error(process.error());
    auto code = wait_for_exit(*process, command.program);
    if (!code)
        return Error(code.error());
    return std::optional<int>(static_cast<int>(*code));
}

Result<void> process_spawn(Command const& command)
{
    // Windows keeps no zombies: closing the process handle is all the clean-up there is.
    auto process = start_with_own_stdio(command);
    if (!process)
        return Error(process.error());
    return {};
}

Result<std::filesystem::path> current_exe_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD const length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Error("cannot find the running program: " + win32::error_text(::GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t current_process_id()
{
    return ::GetCurrentProcessId();
}

} // namespace platform
