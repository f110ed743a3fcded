// Feeds arbitrary bytes to the URL parser, alone and against a fixed base, and checks that a
// serialisation parses back to itself.
#include "platform/url.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

namespace {

void check_idempotent(platform::Url const& url)
{
    auto text = platform::url_to_text(url);
    auto again = platform::url_parse(text);
    if (!again || platform::url_to_text(*again) != text) {
        std::fprintf(stderr, "serialisation does not parse back to itself: %s\n", text.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    if (auto url = platform::url_parse(input))
        check_idempotent(*url);
    static auto const base = platform::url_parse("https://user:pass@app.velro.example:8443/a/b/c?q=1#f");
    if (auto url = platform::url_parse(input, &*base))
        check_idempotent(*url);
    return 0;
}
