#include "shared-signin/src/net/device.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

// The sign-out marker as any app (or a torn write) left it. A value other than 0 must be the
// decimal number the text holds.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::int64_t const value = shared_signin::parse_signed_out_at(text);
    if (value != 0) {
        std::string const digits = std::to_string(value);
        std::string_view const unsigned_digits = value < 0 ? std::string_view(digits).substr(1) : std::string_view(digits);
        if (text.find(unsigned_digits) == std::string_view::npos)
            std::abort();
    }
    return 0;
}
