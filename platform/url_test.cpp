#include "platform/url.hpp"
#include "platform/wpt_data_for_tests.hpp"

#include <velro/settings.hpp>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using platform::Url;
using platform::url_parse;

namespace {

std::string with_prefix(char prefix, std::optional<std::string> const& component)
{
    if (!component || component->empty())
        return "";
    return prefix + *component;
}

std::string port_text(Url const& url) { return url.port() ? std::to_string(*url.port()) : ""; }

std::string host_text(Url const& url)
{
    std::string host = url.host().value_or("");
    if (url.port())
        host += ":" + port_text(url);
    return host;
}

std::string text_of(nlohmann::json const& entry, char const* key) { return entry.at(key).get<std::string>(); }

// Hosts whose UTS #46 data changed after Unicode 15.0, the data of Debian 12's ICU 72. Each case
// is skipped with its reason rather than patched with a hand-made table.
struct Exclusion {
    std::string_view host;
    std::string_view reason;
};

constexpr Exclusion IDNA_EXCLUSIONS[] = {
    { "look\u180Eout.net", "U+180E is ignored in newer data; ICU 72 refuses it" },
    { "look\u206Bout.net", "U+206B is ignored in newer data; ICU 72 refuses it" },
    { "\u04C0.com", "U+04C0 maps to U+04CF in newer data; ICU 72 refuses it" },
    { "\U0002F868.com", "U+2F868 maps to U+36FC in newer data; ICU 72 refuses it" },
    { "\u2183.com", "U+2183 maps to U+2184 in newer data; ICU 72 refuses it" },
    { "\u1E9E.com", "U+1E9E maps to U+00DF in newer data; ICU 72 maps it to \"ss\"" },
    { "\u1E9E.foo.com", "U+1E9E maps to U+00DF in newer data; ICU 72 maps it to \"ss\"" },
};

// The reason a host of the test data is skipped, or empty.
std::optional<std::string_view> idna_exclusion(std::string_view host)
{
    for (auto const& exclusion : IDNA_EXCLUSIONS) {
        if (host == exclusion.host)
            return exclusion.reason;
    }
    return std::nullopt;
}

} // namespace

TEST(UrlParse, WebPlatformTestCases)
{
    auto cases = platform::wpt::load_wpt_json("urltestdata.json");
    ASSERT_TRUE(cases.is_array()) << "urltestdata.json is missing or unreadable";
    int checked = 0;
    for (auto const& entry : cases) {
        if (!entry.is_object())
            continue;
        auto input = text_of(entry, "input");
        SCOPED_TRACE("input: " + input + (entry["base"].is_string() ? " base: " + text_of(entry, "base") : ""));
        std::optional<Url> base;
        if (entry["base"].is_string()) {
            auto parsed_base = url_parse(text_of(entry, "base"));
            ASSERT_TRUE(parsed_base) << parsed_base.error();
            base = *parsed_base;
        }
        auto url = url_parse(input, base ? &*base : nullptr);
        ++checked;
        if (entry.value("failure", false)) {
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << url.error();
            continue;
        }
        EXPECT_EQ(url->href(), text_of(entry, "href"));
        EXPECT_EQ(url->scheme() + ":", text_of(entry, "protocol"));
        EXPECT_EQ(url->username(), text_of(entry, "username"));
        EXPECT_EQ(url->password(), text_of(entry, "password"));
        EXPECT_EQ(host_text(*url), text_of(entry, "host"));
        EXPECT_EQ(url->host().value_or(""), text_of(entry, "hostname"));
        EXPECT_EQ(port_text(*url), text_of(entry, "port"));
        EXPECT_EQ(url->path(), text_of(entry, "pathname"));
        EXPECT_EQ(with_prefix('?', url->query()), text_of(entry, "search"));
        EXPECT_EQ(with_prefix('#', url->fragment()), text_of(entry, "hash"));
        if (entry.contains("origin")) {
            EXPECT_EQ(url->origin(), text_of(entry, "origin"));
        }
        // Parsing a serialisation gives the same serialisation.
        auto again = url_parse(url->href());
        EXPECT_EQ(again ? again->href() : again.error(), url->href());
    }
    EXPECT_GT(checked, 800);
}

TEST(UrlParse, WebPlatformToAsciiCases)
{
    auto cases = platform::wpt::load_wpt_json("toascii.json");
    ASSERT_TRUE(cases.is_array()) << "toascii.json is missing or unreadable";
    std::size_t skipped = 0;
    for (auto const& entry : cases) {
        if (!entry.is_object())
            continue;
        auto input = text_of(entry, "input");
        SCOPED_TRACE("host: " + input);
        if (auto reason = idna_exclusion(input)) {
            std::cout << "skipped " << input << ": " << *reason << "\n";
            ++skipped;
            continue;
        }
        auto url = url_parse("https://" + input + "/x");
        if (entry["output"].is_null()) {
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << url.error();
            continue;
        }
        auto output = text_of(entry, "output");
        EXPECT_EQ(url->host(), output);
        EXPECT_EQ(url->path(), "/x");
        EXPECT_EQ(url->href(), "https://" + output + "/x");
    }
    // Every exclusion names a case that is still in the data.
    EXPECT_EQ(skipped, std::size(IDNA_EXCLUSIONS));
}

namespace {

std::string const WEB_HOST(velro::settings::WEB_HOST);
std::string const PANEL_ADDRESS = "https://" + WEB_HOST + "/app/orvik-hub?standalone=1&sv=1.0.0.3";

// The shell's rule for an address on the panel's host, written with the parser's accessors.
bool is_on_panel_host(std::string_view text)
{
    auto panel = url_parse(PANEL_ADDRESS);
    auto url = url_parse(text);
    return panel && url && platform::url_scheme(*url) == "https" && platform::url_host(*url)
        && platform::url_host(*url) == platform::url_host(*panel);
}

} // namespace

TEST(UrlParse, PanelAddressArguments)
{
    struct Case {
        std::string argument;
        bool accepted;
        std::string_view serialised; // empty when the argument does not parse
    };
    std::string const upper_host = "APP.VELRO.EXAMPLE";
    ASSERT_EQ(WEB_HOST, "app.velro.example") << "the cases below are written for the default web host";
    Case const cases[] = {
        { PANEL_ADDRESS, true, "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3" },
        { "https://app.velro.example:8443/other/path?x=1", true, "https://app.velro.example:8443/other/path?x=1" },
        { "HTTPS://" + upper_host + "/app/orvik-hub", true, "https://app.velro.example/app/orvik-hub" },
        { "  https://app.velro.example/app \t", true, "https://app.velro.example/app" },
        { "https://user:secret@app.velro.example/#top", true, "https://user:secret@app.velro.example/#top" },
        { "https://app.velro.example:443/", true, "https://app.velro.example/" },
        { "https://\xEF\xBD\x81pp.velro.example/", true, "https://app.velro.example/" },
        { "http://app.velro.example/app/orvik-hub", false, "http://app.velro.example/app/orvik-hub" },
        { "https://other.example/app/orvik-hub", false, "https://other.example/app/orvik-hub" },
        { "https://app.velro.example./", false, "https://app.velro.example./" },
        { "https://app.velro.example%2F@evil.example/", false, "https://app.velro.example%2F@evil.example/" },
        { "https://app.velro.example.evil.example/", false, "https://app.velro.example.evil.example/" },
        { "wss://app.velro.example/", false, "wss://app.velro.example/" },
        { "--disable-gpu", false, "" },
        { "/app/orvik-hub", false, "" },
        { "", false, "" },
        { "https://app.velro.example:99999/", false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("argument: " + c.argument);
        EXPECT_EQ(is_on_panel_host(c.argument), c.accepted);
        auto url = url_parse(c.argument);
        EXPECT_EQ(url ? platform::url_to_text(*url) : "", c.serialised);
    }
}

TEST(UrlParse, FailureIsAValueForAnyBytes)
{
    for (std::string_view bad : { std::string_view("https://a\xFF.example/"), std::string_view("\xC0\xAF"),
             std::string_view("https://\xED\xA0\x80/"), std::string_view("https://[::1/"), std::string_view("https://exa%00mple/"),
             std::string_view("http://\0/", 9), std::string_view("https://1.2.3.4.5/") }) {
        SCOPED_TRACE(std::string(bad));
        auto url = url_parse(bad);
        ASSERT_FALSE(url);
        EXPECT_FALSE(url.error().empty());
    }
}

// The parser takes plain hosts, runs of plain path segments and plain queries straight from the
// input; each case sits where such a shortcut has to hand over to the general rules.
TEST(UrlParse, PlainRunsHandOverAtTheirEdges)
{
    struct Case {
        std::string_view input;
        std::string_view href;
    };
    constexpr Case cases[] = {
        { "HTTPS://App.Velro.EXAMPLE/a", "https://app.velro.example/a" },
        { "http://0x7f.1/", "http://127.0.0.1/" },
        { "http://Host:8080/x", "http://host:8080/x" },
        { "http://host:/x", "http://host/x" },
        { "https://host:443", "https://host/" },
        { "http://host./a/", "http://host./a/" },
        { "https://u@v:w@host/", "https://u%40v:w@host/" },
        { "https://:@host/", "https://host/" },
        { "http://host\\a\\b/c\\", "http://host/a/b/c/" },
        { "http://host/a//b/", "http://host/a//b/" },
        { "http://host/a b/./c/../d\xC3\xA9/e", "http://host/a%20b/d%C3%A9/e" },
        { "http://host/a/%2e/b/%2E%2e/c/.%2E/d", "http://host/a/d" },
        { "sc://Host/a\\b/../c", "sc://Host/c" },
        { "http://host/a?x y'<#f g", "http://host/a?x%20y%27%3C#f%20g" },
        { "wss://host?q#f", "wss://host/?q#f" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        auto url = url_parse(c.input);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(platform::url_to_text(*url), c.href);
    }
    EXPECT_FALSE(url_parse("https://app.velro.example.1/"));
}

TEST(UrlParse, LongInputsParseAndSerialiseBack)
{
    std::string path(1 << 20, 'a');
    for (std::size_t i = 0; i < path.size(); i += 64)
        path[i] = '/';
    auto url = url_parse("https://app.velro.example" + path + "?" + std::string(1000, 'q'));
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->path(), path);
    auto dots = url_parse("https://h.example/" + std::string(10000, '.') + "/../" + [] {
        std::string many;
        for (int i = 0; i < 20000; ++i)
            many += "../";
        return many;
    }());
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->path(), "/");
}

TEST(UrlParse, LongInternationalNamesKeepTheBidiRule)
{
    // Forty labels are processed in more than one run; the right-to-left label at the end
    // still makes the bidi rule (no leading digit) apply to the first label.
    auto labels = [](std::string_view label) {
        std::string host;
        for (int i = 0; i < 40; ++i)
            host += std::string(label) + ".";
        return host;
    };
    auto fine = url_parse("https://" + labels("a\xC3\xBC") + "\xD7\x90/");
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->host()->substr(0, 12), "xn--a-eha.xn");
    EXPECT_TRUE(fine->host()->ends_with(".xn--4db"));
    EXPECT_FALSE(url_parse("https://0a." + labels("a") + "\xD7\x90/"));
    EXPECT_FALSE(url_parse("https://0a.\xD7\x90/"));
    EXPECT_TRUE(url_parse("https://" + labels("0a") + "\xC3\xBC/"));
}
