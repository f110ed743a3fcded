#pragma once

#include "platform/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A parsed absolute URL, as the WHATWG URL Standard's basic URL parser leaves it. Every component
// is stored in its serialised form, so the accessors never compute anything.
class Url {
public:
    std::string const& scheme() const { return m_scheme; }
    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }
    // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, a bracketed IPv6
    // address, an opaque host or the empty host. Empty when the URL has no host at all.
    std::optional<std::string> const& host() const { return m_host; }
    // Empty when the port is absent or is the scheme's default port.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The serialised path: "/a/b" for a list of segments, the text itself for an opaque path.
    std::string const& path() const { return m_path; }
    bool has_opaque_path() const { return m_opaque_path; }
    std::optional<std::string> const& query() const { return m_query; }
    std::optional<std::string> const& fragment() const { return m_fragment; }
    bool is_special() const;
    // "scheme://host[:port]" for http, https, ws, wss and ftp (and for blob URLs wrapping one of
    // the first two); "null" for every other URL, whose origin is opaque.
    std::string origin() const;
    std::string href() const;

private:
    friend class UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    std::size_t m_path_segments { 0 };
    bool m_opaque_path { false };
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Parses input as an absolute URL, or relative to base when one is given. Input that is not
// valid UTF-8 is refused like any other unparseable text; nothing here throws.
Result<Url> url_parse(std::string_view input, Url const* base = nullptr);

// The URL's serialisation; parsing it again gives the same text.
std::string url_to_text(Url const& url);
std::string url_scheme(Url const& url);
std::optional<std::string> url_host(Url const& url);

// The URL Standard's domain to ASCII with beStrict false: lower-case ASCII, or failure.
Result<std::string> domain_to_ascii(std::string_view domain);

// The URL Standard's host parser: the serialised host of a special URL (a domain through domain
// to ASCII, or an IPv4 or bracketed IPv6 address), or of another URL (an opaque host).
Result<std::string> url_host_parse(std::string_view input, bool special);

// The URL Standard's percent-encode sets, each a superset of the one before.
enum class PercentEncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// UTF-8 percent-encoding: every byte above 0x7E and every ASCII character of the set becomes %XX.
std::string percent_encode(std::string_view text, PercentEncodeSet set);

bool is_special_scheme(std::string_view scheme);

} // namespace platform
