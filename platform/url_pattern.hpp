#pragma once

#include "platform/result.hpp"
#include "platform/url.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The eight parts of a URL that a pattern looks at, in this order.
enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
constexpr std::size_t URL_COMPONENT_COUNT = 8;

// Pattern or URL text per component, as the URL Pattern Standard's init dictionary holds it;
// an absent component is unset.
struct UrlPatternInit {
    std::array<std::optional<std::string>, URL_COMPONENT_COUNT> components;
    std::optional<std::string> base_url;

    std::optional<std::string>& operator[](UrlComponent c) { return components[static_cast<std::size_t>(c)]; }
    std::optional<std::string> const& operator[](UrlComponent c) const { return components[static_cast<std::size_t>(c)]; }
};

// A URL's component texts as a pattern matches them ("" for an absent host, port, query or fragment).
using UrlComponents = std::array<std::string, URL_COMPONENT_COUNT>;

UrlComponents url_components(Url const& url);

// Splits a constructor string into its component pattern texts ("https://*.example.com/a").
Result<UrlPatternInit> url_pattern_parse_constructor_string(std::string_view text);

// The component texts of a URL given piecewise (the standard's init dictionary read as a URL):
// each given component is canonicalised, a base URL fills the ones before the first given.
Result<UrlComponents> url_pattern_input_components(UrlPatternInit const& init);

// A compiled URL pattern. Each component is literal text and "*" (any run, the empty one
// included); named groups, regular-expression groups, braces and modifiers are refused when the
// pattern is compiled, never silently taken as text. Matching is case-sensitive.
class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view constructor_string);
    // A constructor string read against a base URL, which fills the components it leaves out.
    static Result<UrlPattern> compile(std::string_view constructor_string, std::string_view base_url);
    static Result<UrlPattern> compile(UrlPatternInit const& init, std::string source = {});

    bool matches(Url const& url) const;
    bool matches(UrlComponents const& components) const;
    std::string const& source() const { return m_source; }
    // The component's pattern text as the standard serialises it ("*", "/app/*", "example.com").
    std::string const& component_text(UrlComponent c) const { return m_components[static_cast<std::size_t>(c)].text; }

private:
    struct Component {
        // Literal pieces between the wildcards: "a*b*" is { "a", "b", "" }.
        std::vector<std::string> pieces;
        std::string text;
        bool matches(std::string_view value) const;
    };

    std::array<Component, URL_COMPONENT_COUNT> m_components;
    std::string m_source;
};

// A page-origin pattern of the capability: the constructor string with three widenings (an
// absent, empty or "/" path, an absent or empty query and an absent or empty fragment each
// become "*"), so a scheme and host admit every page under them.
Result<std::shared_ptr<UrlPattern const>> url_pattern_compile(std::string_view constructor_string);

} // namespace platform
