/*
 * Reads and sets environment variables through getenv and setenv. Names and values are first
 * copied into strings, because a string_view need not end in the NUL that these functions rely on.
 */
#include "platform/env.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::optional<std::string> env_var_os(std::string_view name)
{
    std::string key(name);
    char const* value = std::getenv(key.c_str());
    if (value == nullptr)
        return std::nullopt;
    // Copied at once, since a later setenv may invalidate the pointer from getenv.
    return std::string(value);
}

Result<void> env_set_var(std::string_view name, std::string_view value)
{
    std::string key(name);
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
        return Error("invalid environment variable name \"" + key + "\"");
    std::string text(value);
    if (text.find('\0') != std::string::npos)
        return Error("environment variable value contains a NUL byte");
    // The 1 makes setenv replace an existing value.
    if (::setenv(key.c_str(), text.c_str(), 1) != 0)
        return Error(std::string("failed to set environment variable: ") + std::strerror(errno));
    return {};
}

} // namespace platform
