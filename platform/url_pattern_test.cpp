/*
 * Checks the URL-pattern compiler and matcher in two ways: against a JSON table of web platform
 * cases, and against small hand-written tables of pattern, URL and expected outcome. The JSON test
 * turns each usable entry into a constructor string or an init dictionary, compiles it, compares
 * component texts and then matches the entry's input. A separate scan of the pattern text decides
 * whether an entry must be refused as unsupported, so the compiler does not judge its own scope.
 * That test calls UrlPattern::compile directly, while the hand-written tables go through
 * url_pattern_compile and so also see its widenings.
 */
#include "platform/url_pattern.hpp"
#include "platform/wpt_data_for_tests.hpp"

#include <velro/settings.hpp>

#include <gtest/gtest.h>

#include <iostream>
#include <span>
#include <string>

using namespace platform;

namespace {

// Indexed by the numeric value of UrlComponent, so the order must stay that of the enum. The same
// strings are the keys looked up in init dictionaries and expected_obj.
constexpr char const* COMPONENT_KEYS[] = { "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash" };

// Whether pattern text stays within literal text and "*"; the independent check of which test
// cases are in scope. In a constructor string "?" may also start the query.
bool is_literal_and_wildcard(std::string_view text, bool constructor_string)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // At the end of the text next is '\0', which starts no name, so a trailing ":" passes as
        // literal.
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\') {
            // Skips the escaped character as well, so an escaped "(" counts as literal text.
            ++i;
            continue;
        }
        // A colon opens a named group only before a name: "/:id" is refused, while the port colon
        // in "h:8080" passes. The casts matter because std::isalpha is undefined for negative char
        // values.
        bool name_start = std::isalpha(static_cast<unsigned char>(next)) || next == '_' || next == '$'
            || static_cast<unsigned char>(next) >= 0x80;
        // A "?" in a dictionary component can only be a modifier, so "/a?" is out of scope there
        // but in scope as a constructor string.
        if (std::string_view("(){}+").find(c) != std::string_view::npos || (c == ':' && name_start)
            || (c == '*' && (next == '*' || next == '?' || next == '+')) || (c == '?' && !constructor_string))
            return false;
    }
    return true;
}

UrlPatternInit init_from(nlohmann::json const& object)
{
    UrlPatternInit init;
    for (std::size_t i = 0; i < URL_COMPONENT_COUNT; ++i) {
        // A missing or non-string component stays unset, whereas an empty string is stored and
        // remains distinct from unset.
        if (object.contains(COMPONENT_KEYS[i]) && object[COMPONENT_KEYS[i]].is_string())
            init.components[i] = object[COMPONENT_KEYS[i]].get<std::string>();
    }
    if (object.contains("baseURL"))
        init.base_url = object["baseURL"].get<std::string>();
    return init;
}

// Whether a test input matches; empty when the input itself is not a URL.
std::optional<bool> input_matches(UrlPattern const& pattern, nlohmann::json const& inputs)
{
    // The caller has already ruled out an empty inputs array, which this index relies on.
    if (inputs[0].is_string()) {
        // Declared outside the inner block so that the pointer handed to url_parse below still
        // refers to a live Url.
        std::optional<Url> base;
        if (inputs.size() > 1) {
            auto parsed = url_parse(inputs[1].get<std::string>());
            if (!parsed)
                return std::nullopt;
            base = *parsed;
        }
        auto url = url_parse(inputs[0].get<std::string>(), base ? &*base : nullptr);
        if (!url)
            return std::nullopt;
        return pattern.matches(*url);
    }
    // A base URL beside a piecewise URL is an error; it belongs inside it.
    if (inputs.size() > 1)
        return std::nullopt;
    auto components = url_pattern_input_components(init_from(inputs[0]));
    if (!components)
        return std::nullopt;
    return pattern.matches(*components);
}

struct PatternCase {
    // These views own nothing, so rows must be built from string literals or other text that
    // outlives the table.
    std::string_view pattern, url;
    bool matches;
};

void expect_matches(std::span<PatternCase const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + std::string(c.url));
        auto pattern = url_pattern_compile(c.pattern);
        // A failed ASSERT returns from this helper only: the remaining rows are skipped, but the
        // calling test carries on.
        ASSERT_TRUE(pattern) << pattern.error();
        auto url = url_parse(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ((*pattern)->matches(*url), c.matches);
    }
}

} // namespace

TEST(UrlPattern, WebPlatformLiteralAndWildcardCases)
{
    auto cases = wpt::load_wpt_json("urlpatterntestdata.json");
    ASSERT_TRUE(cases.is_array()) << "urlpatterntestdata.json is missing or unreadable";
    int in_scope = 0;
    for (auto const& entry : cases) {
        auto const& pattern_args = entry["pattern"];
        // Options (ignoreCase) are outside what is supported; a constructor string may have a base URL.
        bool with_base = pattern_args.size() == 2 && pattern_args[0].is_string() && pattern_args[1].is_string();
        if (pattern_args.size() != 1 && !with_base)
            continue;
        auto const& arg = pattern_args[0];
        SCOPED_TRACE("pattern: " + arg.dump());
        bool supported = true;
        // Starts as an error purely to have a value; both branches below overwrite it.
        Result<UrlPattern> pattern = Error("");
        if (arg.is_string()) {
            supported = is_literal_and_wildcard(arg.get<std::string>(), true);
            pattern = with_base ? UrlPattern::compile(arg.get<std::string>(), pattern_args[1].get<std::string>())
                                : UrlPattern::compile(arg.get<std::string>());
        } else {
            for (auto const& [key, value] : arg.items()) {
                if (value.is_string() && key != "baseURL")
                    supported = supported && is_literal_and_wildcard(value.get<std::string>(), false);
            }
            pattern = UrlPattern::compile(init_from(arg));
        }
        // expected_obj is either the string "error" or an object of component texts. The contains
        // check must come first, since indexing a const JSON object by an absent key is undefined.
        bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
        if (!supported || expect_error) {
            EXPECT_FALSE(pattern) << "compiled, though it " << (supported ? "is invalid" : "uses unsupported syntax");
            continue;
        }
        ++in_scope;
        // Records the failure and moves on, so one refused entry does not hide the results of the
        // rest.
        if (!pattern) {
            ADD_FAILURE() << pattern.error();
            continue;
        }
        // An expected_obj text takes precedence over exactly_empty_components; a component named
        // in neither is not compared.
        for (std::size_t i = 0; i < URL_COMPONENT_COUNT; ++i) {
            auto component = static_cast<UrlComponent>(i);
            if (entry.contains("expected_obj") && entry["expected_obj"].contains(COMPONENT_KEYS[i])) {
                EXPECT_EQ(pattern->component_text(component), entry["expected_obj"][COMPONENT_KEYS[i]].get<std::string>())
                    << COMPONENT_KEYS[i];
            } else if (entry.contains("exactly_empty_components")) {
                for (auto const& empty : entry["exactly_empty_components"]) {
                    if (empty == COMPONENT_KEYS[i]) {
                        EXPECT_EQ(pattern->component_text(component), "") << COMPONENT_KEYS[i];
                    }
                }
            }
        }
        if (!entry.contains("inputs") || entry["inputs"].empty())
            continue;
        auto matched = input_matches(*pattern, entry["inputs"]);
        SCOPED_TRACE("input: " + entry["inputs"].dump());
        if (entry["expected_match"] == "error") {
            EXPECT_FALSE(matched.has_value());
        } else {
            // A null expected_match means no match, and value_or folds an unparsable input into
            // that same outcome. Only an "error" entry insists on the empty result.
            EXPECT_EQ(matched.value_or(false), !entry["expected_match"].is_null());
        }
    }
    std::cout << in_scope << " cases in scope\n";
    // Keeps the test from passing vacuously if the filters above come to skip nearly every entry.
    EXPECT_GT(in_scope, 100);
}

TEST(UrlPattern, CapabilityPatternsAdmitTheirHostsOverHttpsOnly)
{
    // The expectations hold only while both hosts are distinct and lie below the domain, as the
    // subdomains column requires.
    std::string const web_host(velro::settings::WEB_HOST);
    std::string const second_host(velro::settings::SECOND_SERVICE_HOST);
    std::string const domain(velro::settings::PLATFORM_WEB_DOMAIN);
    auto panel = url_pattern_compile("https://" + web_host);
    auto second = url_pattern_compile("https://" + second_host);
    auto subdomains = url_pattern_compile("https://*." + domain);
    ASSERT_TRUE(panel) << panel.error();
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(subdomains) << subdomains.error();

    struct Case {
        std::string url;
        bool panel, second, subdomains;
    };
    // The "*" spans dots, so "a.b." before the domain matches, but the literal "." after it
    // excludes both the bare domain and "evil" joined straight onto it. An unstated port admits
    // just the scheme's default, hence the 8443 row.
    Case const cases[] = {
        { "https://" + web_host + "/app/orvik-hub?standalone=1&sv=1.0.0.3", true, false, true },
        { "https://" + web_host, true, false, true },
        { "https://" + web_host + "/any/path?q#frag", true, false, true },
        { "https://" + web_host + ":8443/", false, false, false },
        { "http://" + web_host + "/", false, false, false },
        { "https://" + second_host + "/x", false, true, true },
        { "https://a.b." + domain + "/", false, false, true },
        { "https://" + domain + "/", false, false, false },
        { "https://other.example/", false, false, false },
        { "https://evil" + domain + "/", false, false, false },
        { "https://" + domain + ".evil.example/", false, false, false },
        { "wss://" + web_host + "/", false, false, false },
        { "about:blank", false, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = url_parse(c.url);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ((*panel)->matches(*url), c.panel);
        EXPECT_EQ((*second)->matches(*url), c.second);
        EXPECT_EQ((*subdomains)->matches(*url), c.subdomains);
    }
    // The source stays as given, without the widened path, query or fragment.
    EXPECT_EQ((*subdomains)->source(), "https://*." + domain);
}

TEST(UrlPattern, WideningsApplyOnlyToEmptyComponents)
{
    // Each component widens on its own. "/?q=1" still has its path widened, so that row fails on
    // the query alone, while "/app" is kept exact and rejects "/app/x".
    PatternCase const cases[] = {
        { "https://h.example/", "https://h.example/deep/path", true },
        { "https://h.example/?", "https://h.example/a?b=c", true },
        { "https://h.example/#", "https://h.example/a#f", true },
        { "https://h.example/app", "https://h.example/app/x", false },
        { "https://h.example/app/*", "https://h.example/app/x?y", true },
        { "https://h.example/?q=1", "https://h.example/?q=2", false },
        { "https://h.example/#top", "https://h.example/#bottom", false },
    };
    expect_matches(cases);
}

TEST(UrlPattern, SyntaxBeyondLiteralsAndWildcardsIsACompileError)
{
    for (std::string_view source : { "https://:sub.example.com", "https://example.com/(\\d+)", "https://example.com/{a}?",
             "https://example.com/a+", "https://example.com/**", "/relative", "https://exa mple.com" }) {
        SCOPED_TRACE(source);
        auto pattern = url_pattern_compile(source);
        ASSERT_FALSE(pattern);
        EXPECT_FALSE(pattern.error().empty());
    }
    auto named = url_pattern_compile("https://example.com/:id");
    ASSERT_FALSE(named);
    // Pins part of the message, so rewording the compiler's named-group error must keep this
    // phrase.
    EXPECT_NE(named.error().find("named groups"), std::string::npos) << named.error();
}

TEST(UrlPattern, LiteralTextIsCanonicalisedLikeTheUrl)
{
    // The "b\xC3\xBC" literal is split before "cher" because "c" is a hex digit and would
    // otherwise be read as part of the escape.
    PatternCase const cases[] = {
        { "https://H.EXAMPLE/a b", "https://h.example/a%20b", true },
        { "https://h.example/a ", "https://h.example/a%20", true },
        { "https://h.example/a ", "https://h.example/a", false },
        { "https://b\xC3\xBC" "cher.example/*", "https://xn--bcher-kva.example/x", true },
        { "https://h.example/x/../y", "https://h.example/y", true },
        { "https://h.example:443/", "https://h.example/", true },
        { "https://h.example:8443/", "https://h.example/", false },
    };
    expect_matches(cases);
}

TEST(UrlPattern, DotSegmentsThatClimbOutOfARelativePathLeaveItEmpty)
{
    // Found by the fuzz target: a relative path whose ".." segments climb above it.
    for (auto path : { "a/../..", "..", "x/y/../../../.." }) {
        SCOPED_TRACE(path);
        platform::UrlPatternInit init;
        init[platform::UrlComponent::Protocol] = "https";
        // No leading slash, so the path is relative: in "a/../.." the first ".." removes "a" and
        // the second finds nothing left to remove.
        init[platform::UrlComponent::Pathname] = path;
        auto pattern = platform::UrlPattern::compile(init);
        ASSERT_TRUE(pattern) << pattern.error();
    }
    // Reaches path handling through a constructor string. Either a pattern or an error is
    // acceptable here, so the result is discarded and only an exception fails the test.
    EXPECT_NO_THROW((void)platform::url_pattern_compile("*:,%/*.A/.."));
}
