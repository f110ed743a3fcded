#pragma once

#include "platform/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The variable's value, or empty when it is not present at all (a present, empty variable is "").
std::optional<std::string> env_var_os(std::string_view name);

// Sets the variable for this process and the children it starts later.
Result<void> env_set_var(std::string_view name, std::string_view value);

} // namespace platform
