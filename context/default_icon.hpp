#pragma once

#include "framework/context.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <span>

namespace velro {

// The image of the given square size from an icon file's 32-bit bitmaps, as RGBA rows top to
// bottom (bitmaps store BGRA rows bottom-up). An error when the file has no such image or its
// directory points outside the file.
platform::Result<framework::RgbaImage> icon_file_image(std::span<std::uint8_t const> icon_file, std::uint32_t size);

} // namespace velro
