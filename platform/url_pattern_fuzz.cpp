// Feeds arbitrary bytes to the URL-pattern and label-glob compilers and matches what compiles
// against fixed addresses and labels; any crash or sanitizer report is a finding.
#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    static auto const urls = [] {
        std::vector<platform::Url> parsed;
        for (auto text : { "https://app.velro.example/app/orvik-hub?standalone=1#x", "http://[::1]:8080/a b", "data:text/plain,x" })
            parsed.push_back(*platform::url_parse(text));
        return parsed;
    }();
    if (auto pattern = platform::url_pattern_compile(input)) {
        for (auto const& url : urls)
            (void)(*pattern)->matches(url);
    }
    if (auto glob = platform::glob_pattern_compile(input)) {
        for (auto label : { "main", "velro-battle-1", "private-\xC3\xA9", "" })
            (void)glob->matches(label);
    }
    return 0;
}
