#pragma once

// Files embedded into the program when it is built.

#include <cstdint>
#include <span>

namespace velro::embedded {

// dist-stub/index.html compressed with Brotli.
std::span<std::uint8_t const> placeholder_page_brotli();

// desktop-icons/icon.ico: the application's icon group.
std::span<std::uint8_t const> icon_ico();

} // namespace velro::embedded
