#include "src/main/panel.hpp"

#include "platform/url.hpp"

#include "velro/settings.hpp"

namespace velro {

std::string const BUILTIN_PANEL_URL
    = "https://" + std::string(settings::WEB_HOST) + "/app/orvik-hub?standalone=1&sv=1.0.0.3";

std::string choose_panel_url(std::vector<std::string> const& args)
{
    if (args.size() < 2)
        return BUILTIN_PANEL_URL;
    std::string const& candidate = args[1];
    auto argument = platform::url_parse(candidate);
    auto builtin = platform::url_parse(BUILTIN_PANEL_URL);
    if (argument && builtin && argument->scheme() == "https" && argument->host() && argument->host() == builtin->host())
        return candidate;
    return BUILTIN_PANEL_URL;
}

} // namespace velro
