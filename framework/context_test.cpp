#include "framework/context.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace framework {
namespace {

TEST(VersionParse, AcceptsSemanticVersions)
{
    struct Case {
        std::string_view text;
        SemanticVersion expected;
    };
    Case const cases[] = {
        { "1.0.0", { 1, 0, 0, "", "" } },
        { "0.0.0", { 0, 0, 0, "", "" } },
        { "10.20.30", { 10, 20, 30, "", "" } },
        { "1.2.3-alpha.1", { 1, 2, 3, "alpha.1", "" } },
        { "1.2.3+build.5", { 1, 2, 3, "", "build.5" } },
        { "1.0.0-0A.is.legal+001", { 1, 0, 0, "0A.is.legal", "001" } },
        { "1.0.0-x-y-z.--+a-b", { 1, 0, 0, "x-y-z.--", "a-b" } },
        { "18446744073709551615.0.0", { std::numeric_limits<std::uint64_t>::max(), 0, 0, "", "" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = version_parse(c.text);
        ASSERT_TRUE(version.has_value()) << version.error();
        EXPECT_EQ(*version, c.expected);
        EXPECT_EQ(version->is_pre_release(), !c.expected.pre_release.empty());
    }
}

TEST(VersionParse, RefusesEverythingElse)
{
    for (std::string_view text : { "", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01",
             "1.0.0-a..b", "1.0.0-al pha", "1.0.0+b@d", "a.b.c", " 1.0.0", "1.0.0 ", "1.-1.0", "+1.0.0",
             "18446744073709551616.0.0", "v1.0.0" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(version_parse(text).has_value());
    }
}

TEST(EmbeddedAssets, HashesAreTheGlobalOnesThenThePagesOwn)
{
    EmbeddedAssets assets({}, { "g1" }, { { "/a.html", { "p1", "p2" } } });
    EXPECT_EQ(assets.csp_hashes("/a.html"), (std::vector<std::string> { "g1", "p1", "p2" }));
    EXPECT_EQ(assets.csp_hashes("/b.html"), (std::vector<std::string> { "g1" }));
    EXPECT_FALSE(assets.get("/a.html").has_value());
}

} // namespace
} // namespace framework
