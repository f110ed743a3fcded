#pragma once

#include <expected>
#include <string>

namespace platform {

// Every fallible operation answers its value or a short error text.
template<typename T>
using Result = std::expected<T, std::string>;

using Error = std::unexpected<std::string>;

} // namespace platform
