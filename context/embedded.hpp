#pragma once

// Files embedded into the program when it is built.

#include <cstdint>
#include <span>
#include <string_view>

namespace velro::embedded {

// dist-stub/index.html compressed with Brotli.
std::string_view placeholder_page_brotli();

// desktop-icons/icon.ico: the application's icon group.
std::string_view icon_ico();

inline std::span<std::uint8_t const> bytes_of(std::string_view data)
{
    return { reinterpret_cast<std::uint8_t const*>(data.data()), data.size() };
}

} // namespace velro::embedded
