#include "shared-signin/src/url/address.hpp"

#include "platform/text.hpp"
#include "shared-signin/src/net/context.hpp"

namespace shared_signin {

std::string session_url(std::string_view ticket, std::string_view next_path)
{
    std::string url(SIGNIN_BASE_URL);
    url += "/api/sso/session?ticket=";
    url += percent_encode_component(ticket);
    url += "&next=";
    url += percent_encode_component(next_path);
    return url;
}

std::string percent_encode_component(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        bool const keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (keep) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

// Works on the text, not on a parsed URL: the panel's address is cut at its first "/", "?" or
// "#" after the scheme separator, so even text that is no URL gives a same-site path.
std::string next_path_from_url(std::string_view address)
{
    std::string_view text = platform::text_trim(address);
    if (auto const separator = text.find("://"); separator != std::string_view::npos)
        text.remove_prefix(separator + 3);
    std::string result;
    auto const start = text.find_first_of("/?#");
    if (start == std::string_view::npos) {
        result = "/";
    } else if (text[start] == '/') {
        result = text.substr(start);
    } else {
        result = "/";
        result += text.substr(start);
    }
    std::size_t leading = 0;
    while (result.size() - leading >= 2 && result[leading] == '/' && result[leading + 1] == '/')
        ++leading;
    result.erase(0, leading);
    return result;
}

} // namespace shared_signin
