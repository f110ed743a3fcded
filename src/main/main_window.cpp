#include "src/main/main_window.hpp"

#include "platform/url.hpp"
#include "src/main/embedded.hpp"
#include "src/main/js_literal.hpp"
#include "src/main/startup.hpp"

#include <initializer_list>
#include <utility>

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

namespace {

// One window's script: a line for each global, in order, then the bridge script unchanged.
std::string window_script(std::initializer_list<std::pair<std::string_view, std::string_view>> globals)
{
    std::string script;
    for (auto const& [name, value] : globals)
        script += "window." + std::string(name) + "=" + quote_js_literal(value) + ";\n";
    script += desktop_bridge_script();
    return script;
}

} // namespace

std::string main_window_script(std::string_view panel_url, std::string_view boot_language)
{
    return window_script({ { "__VL_PANEL_URL", panel_url }, { "__VL_BOOT_LANG", boot_language } });
}

std::string extra_window_script(std::string_view panel_url)
{
    return window_script({ { "__VL_PANEL_URL", panel_url } });
}

} // namespace velro
