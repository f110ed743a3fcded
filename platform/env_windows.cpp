/*
 * Reads and sets variables of the Windows process environment, converting between the callers'
 * narrow strings and the wide strings of the system. Reading grows its buffer until the value
 * fits.
 */
#include "platform/env.hpp"

#include "platform/win32.hpp"

namespace platform {

// The process environment of Windows itself (not the C runtime's copy), which CreateProcessW
// hands to children.
std::optional<std::string> env_var_os(std::string_view name)
{
    std::wstring const key = win32::widen(name);
    if (key.empty() || key.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD const length = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Zero means either a failure or an empty value. The last error was cleared before the
        // call, so a leftover code cannot make an empty variable look absent.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        // On success the length excludes the terminator; otherwise it is the size needed,
        // terminator included. A value of 64 characters first gives 65, then 64 in the enlarged
        // buffer. The loop also covers a value that grows between calls.
        if (length < value.size()) {
            value.resize(length);
            return win32::narrow_lossless(value);
        }
        value.resize(length);
    }
}

Result<void> env_set_var(std::string_view name, std::string_view value)
{
    std::string const key(name);
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
        return Error("invalid environment variable name \"" + key + "\"");
    if (value.find('\0') != std::string_view::npos)
        return Error("environment variable value contains a NUL byte");
    if (!::SetEnvironmentVariableW(win32::widen(key).c_str(), win32::widen(value).c_str()))
        return Error("failed to set environment variable: " + win32::error_text(::GetLastError()));
    return {};
}

} // namespace platform
