#include "context/default_icon.hpp"

#include <fmt/format.h>

namespace velro {

namespace {

constexpr std::size_t ICON_DIRECTORY_SIZE = 6;
constexpr std::size_t ICON_ENTRY_SIZE = 16;
constexpr std::size_t BITMAP_HEADER_SIZE = 40;

std::uint32_t read_le(std::span<std::uint8_t const> bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes[offset + i];
    return value;
}

} // namespace

platform::Result<framework::RgbaImage> icon_file_image(std::span<std::uint8_t const> icon_file, std::uint32_t size)
{
    if (icon_file.size() < ICON_DIRECTORY_SIZE || read_le(icon_file, 0, 2) != 0 || read_le(icon_file, 2, 2) != 1)
        return platform::Error("not an icon file");
    std::size_t count = read_le(icon_file, 4, 2);
    if (icon_file.size() < ICON_DIRECTORY_SIZE + count * ICON_ENTRY_SIZE)
        return platform::Error("icon directory is truncated");

    for (std::size_t index = 0; index < count; ++index) {
        std::size_t entry = ICON_DIRECTORY_SIZE + index * ICON_ENTRY_SIZE;
        // A stored 0 stands for 256.
        std::uint32_t width = icon_file[entry] == 0 ? 256 : icon_file[entry];
        std::uint32_t height = icon_file[entry + 1] == 0 ? 256 : icon_file[entry + 1];
        if (width != size || height != size)
            continue;
        std::size_t length = read_le(icon_file, entry + 8, 4);
        std::size_t offset = read_le(icon_file, entry + 12, 4);
        if (offset > icon_file.size() || length > icon_file.size() - offset)
            return platform::Error(fmt::format("the {0}x{0} icon image lies outside the file", size));
        auto image = icon_file.subspan(offset, length);

        std::size_t pixel_bytes = std::size_t { size } * size * 4;
        if (image.size() < BITMAP_HEADER_SIZE || read_le(image, 0, 4) != BITMAP_HEADER_SIZE
            || read_le(image, 4, 4) != size || read_le(image, 8, 4) != size * 2 || read_le(image, 14, 2) != 32
            || read_le(image, 16, 4) != 0 || image.size() < BITMAP_HEADER_SIZE + pixel_bytes)
            return platform::Error(fmt::format("the {0}x{0} icon image is not an uncompressed 32-bit bitmap", size));

        auto pixels = image.subspan(BITMAP_HEADER_SIZE, pixel_bytes);
        framework::RgbaImage result { size, size, std::vector<std::uint8_t>(pixel_bytes) };
        std::size_t stride = std::size_t { size } * 4;
        for (std::size_t row = 0; row < size; ++row) {
            auto source = pixels.subspan((size - 1 - row) * stride, stride);
            auto* target = result.rgba.data() + row * stride;
            for (std::size_t x = 0; x < stride; x += 4) {
                target[x] = source[x + 2];
                target[x + 1] = source[x + 1];
                target[x + 2] = source[x];
                target[x + 3] = source[x + 3];
            }
        }
        return result;
    }
    return platform::Error(fmt::format("the icon file has no {0}x{0} image", size));
}

} // namespace velro
