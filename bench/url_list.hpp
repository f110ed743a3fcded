#pragma once
// A fixed list of realistic web-application addresses for the URL parser benchmark: https, a host
// of two to four labels (a few international, a few with a port), three to five path segments, a
// query of one to four parameters and now and then a fragment; about 100 bytes each. The same
// seed gives the same list on every machine: the generator is a 64-bit mix of our own, not a
// standard distribution, whose results may differ between library versions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class ListRandom {
public:
    explicit ListRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }
    // splitmix64.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    template<std::size_t N>
    std::string_view pick(std::array<std::string_view, N> const& words)
    {
        return words[below(N)];
    }

private:
    std::uint64_t m_state;
};

inline std::vector<std::string> realistic_addresses(std::size_t count = 10000, std::uint64_t seed = 14)
{
    using namespace std::string_view_literals;
    static constexpr std::array SUBDOMAINS = { "app"sv, "www"sv, "api"sv, "cdn"sv, "static"sv, "accounts"sv,
        "portal"sv, "eu-west-1.console"sv, "m"sv, "docs"sv };
    static constexpr std::array DOMAINS = { "velro"sv, "example"sv, "shop-online"sv, "northwind"sv, "contoso-cloud"sv,
        "fabrikam"sv, "media-hub"sv, "travelplanner"sv, "bank-of-lakes"sv, "learnify"sv };
    static constexpr std::array TOP_LEVELS = { "com"sv, "example"sv, "net"sv, "org"sv, "io"sv, "co.uk"sv, "de"sv,
        "app"sv };
    // UTF-8 host names that go through international domain processing.
    static constexpr std::array INTERNATIONAL = { "b\xC3\xBC" "cher.example"sv, "m\xC3\xBCnchen-reisen.de"sv,
        "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84"sv,
        "\xE4\xBE\x8B\xE3\x81\x88.jp"sv, "caf\xC3\xA9-paris.fr"sv, "xn--mnchen-3ya.de"sv };
    static constexpr std::array SEGMENTS = { "api"sv, "v1"sv, "v2"sv, "users"sv, "orders"sv, "settings"sv,
        "profile"sv, "assets"sv, "static"sv, "js"sv, "app.min.js"sv, "dashboard"sv, "projects"sv, "search"sv,
        "en-US"sv, "de"sv, "invoices"sv, "reports"sv, "2026"sv, "items"sv, "Checkout"sv, "cart"sv,
        "docs"sv, "getting-started"sv, "img"sv, "logo%402x.png"sv, "caf\xC3\xA9"sv, "index.html"sv };
    static constexpr std::array KEYS = { "page"sv, "sort"sv, "q"sv, "lang"sv, "utm_source"sv, "utm_medium"sv,
        "ref"sv, "session"sv, "limit"sv, "filter"sv, "view"sv, "sv"sv };
    static constexpr std::array VALUES = { "1"sv, "25"sv, "desc"sv, "en-US"sv, "newsletter"sv, "email"sv,
        "summer+sale"sv, "price%3Casc"sv, "grid"sv, "1.0.0.3"sv, "true"sv, "red,blue"sv, "2026-12-31"sv };
    static constexpr std::array FRAGMENTS = { "top"sv, "section-2"sv, "reviews"sv, "/settings/billing"sv };
    static constexpr char HEX[] = "0123456789abcdef";

    ListRandom random(seed);
    std::vector<std::string> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string address = "https://";
        if (random.one_in(30)) {
            address += random.pick(INTERNATIONAL);
        } else {
            if (!random.one_in(5))
                (address += random.pick(SUBDOMAINS)) += '.';
            (address += random.pick(DOMAINS)) += '.';
            address += random.pick(TOP_LEVELS);
        }
        if (random.one_in(20))
            address += random.one_in(2) ? ":8443" : ":443";
        for (std::size_t s = 3 + random.below(3); s > 0; --s) {
            address += '/';
            if (random.one_in(6)) {
                // An identifier: a number or a hex id.
                for (std::size_t d = 4 + random.below(12); d > 0; --d)
                    address += HEX[random.below(random.one_in(2) ? 10 : 16)];
            } else {
                address += random.pick(SEGMENTS);
            }
        }
        if (!random.one_in(5)) {
            for (std::size_t p = 1 + random.below(4); p > 0; --p) {
                address += address.find('?') == std::string::npos ? '?' : '&';
                ((address += random.pick(KEYS)) += '=') += random.pick(VALUES);
            }
            if (random.one_in(3)) {
                address += "&token=";
                for (std::size_t d = 24; d > 0; --d)
                    address += HEX[random.below(16)];
            }
        }
        if (random.one_in(8))
            (address += '#') += random.pick(FRAGMENTS);
        list.push_back(std::move(address));
    }
    return list;
}

} // namespace bench
