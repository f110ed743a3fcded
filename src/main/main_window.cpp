#include "src/main/main_window.hpp"

#include "platform/url.hpp"
#include "src/main/embedded.hpp"
#include "src/main/js_literal.hpp"
#include "src/main/startup.hpp"

namespace velro {

bool begins_with_http(std::string_view text)
{
    return text.starts_with("http");
}

framework::WebviewUrl start_location(std::string const& start_address)
{
    if (!begins_with_http(start_address))
        return framework::WebviewUrl::app("index.html");
    auto url = platform::url_parse(start_address);
    if (!url)
        fatal_start_failure("invalid start address", url.error());
    return framework::WebviewUrl::external(*url);
}

std::string main_window_script(std::string_view panel_url, std::string_view boot_language)
{
    std::string script = "window.__VL_PANEL_URL=" + quote_js_literal(panel_url) + ";\n";
    script += "window.__VL_BOOT_LANG=" + quote_js_literal(boot_language) + ";\n";
    script += desktop_bridge_script();
    return script;
}

} // namespace velro
