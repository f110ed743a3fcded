/*
 * Checks the offline page first as finished text and then as running script. The text cases search
 * the HTML for escaped values and leftover placeholders. The last case cuts out the script
 * element, runs it in Node.js with small fake browser objects, and compares the address passed to
 * location.replace with the one given to offline_page. It therefore needs the program that
 * NODE_EXECUTABLE names.
 */
#include "src/main/offline_page.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The script element of the page, as a browser's tokenizer would cut it: up to the first "</script".
std::string script_of(std::string const& page)
{
    std::size_t start = page.find("<script>");
    std::size_t end = page.find("</script", start);
    // Both 8s are the length of "<script>", which the result leaves out.
    return page.substr(start + 8, end - start - 8);
}

} // namespace

TEST(OfflinePage, HtmlEscapingInOrder)
{
    // The ampersand has to go first: replaced last, it would turn a fresh "&lt;" into "&amp;lt;".
    // Input that already looks escaped is escaped once more.
    EXPECT_EQ(velro::html_escape(R"(a&b<c>d"e'f &amp;)"), "a&amp;b&lt;c&gt;d&quot;e'f &amp;amp;");
}

TEST(OfflinePage, TitleAndErrorLineAreEscapedText)
{
    std::string page = velro::offline_page("<b>\"T&T\"</b>", "https://app.velro.example/", -2);
    EXPECT_NE(page.find("<title>&lt;b&gt;&quot;T&amp;T&quot;&lt;/b&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;b&gt;&quot;T&amp;T&quot;&lt;/b&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<small>کدِ خطا · error -2</small>"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">"));
}

TEST(OfflinePage, PlaceholderTextInAValueIsNotFilledAgain)
{
    // Each value holds the other's placeholder, so filling one key after the other would expand
    // one of them in either order.
    std::string page = velro::offline_page("{{retry_address}}", "https://x/{{title}}", 0);
    EXPECT_NE(page.find("<h1>{{retry_address}}</h1>"), std::string::npos);
    EXPECT_NE(page.find("var U=\"https://x/{{title}}\";"), std::string::npos);
}

// Whatever panel_url holds, the script element stays whole and U is exactly panel_url.
TEST(OfflinePage, RetryAddressCannotEndTheLiteralOrTheScript)
{
    std::string const addresses[] = {
        "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3",
        "https://app.velro.example/x?a=\";alert(1);//",
        "https://app.velro.example/</script><script>alert(1)</script>",
        "https://app.velro.example/<!--<script>\\'\u2028\u2029\n",
        "https://app.velro.example/</SCRIPT >&amp;",
    };
    for (auto const& address : addresses) {
        SCOPED_TRACE(address);
        std::string page = velro::offline_page("Orvik Hub", address, 12);
        std::string script = script_of(page);
        EXPECT_NE(page.find("</script>\n</body>"), std::string::npos);
        // The fake setInterval never calls back, so go() is called directly and the first recorded
        // address is printed.
        auto output = platform::process_run_output({ NODE_EXECUTABLE, { "-e",
            "let replaced = []; const location = { replace: (u) => replaced.push(u) };"
            "const document = { getElementById: () => ({}) }; const setInterval = () => 0;"
            + script + "; go(); process.stdout.write(replaced[0]);" } });
        // Must stop here on failure, since output is dereferenced next.
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->standard_error, "");
        EXPECT_EQ(output->standard_output, address);
    }
}
