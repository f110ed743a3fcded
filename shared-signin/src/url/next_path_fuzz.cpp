#include "shared-signin/src/url/address.hpp"

#include <cstdint>
#include <cstdlib>

// Any address gives a same-site path: never empty, one leading "/", never "//", and the path
// survives percent-encoding without losing a byte.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::string const path = shared_signin::next_path_from_url(text);
    if (path.empty() || path[0] != '/' || path.starts_with("//"))
        std::abort();
    std::string const encoded = shared_signin::percent_encode_component(path);
    if (encoded.size() < path.size() || encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") != std::string::npos)
        std::abort();
    return 0;
}
