/*
 * Decides whether an address belongs to the hosted panel. Both parse_panel_host_address and
 * choose_panel_url parse BUILTIN_PANEL_URL afresh and share one scheme and host test; the first
 * returns parsed addresses or a refusal, the second falls back to the built-in text.
 */
#include "src/main/panel.hpp"

#include "velro/settings.hpp"

namespace velro {

std::string const BUILTIN_PANEL_URL
    = "https://" + std::string(settings::WEB_HOST) + "/app/orvik-hub?standalone=1&sv=1.0.0.3";

bool is_https_on_host_of(platform::Url const& address, platform::Url const& panel)
{
    // Without the middle test, two addresses that both lack a host would compare equal.
    return platform::url_scheme(address) == "https" && address.host() && address.host() == panel.host();
}

platform::Result<PanelHostAddress> parse_panel_host_address(std::string_view text, PanelHostRefusals const& refusals)
{
    auto panel = platform::url_parse(BUILTIN_PANEL_URL);
    if (!panel)
        return platform::Error(std::string(refusals.no_panel_address));
    auto address = platform::url_parse(text);
    if (!address)
        return platform::Error(std::string(refusals.bad_address));
    if (!is_https_on_host_of(*address, *panel))
        return platform::Error(std::string(refusals.foreign_host));
    return PanelHostAddress { std::move(*address), std::move(*panel) };
}

std::string choose_panel_url(std::vector<std::string> const& args)
{
    if (args.size() < 2)
        return BUILTIN_PANEL_URL;
    std::string const& candidate = args[1];
    auto argument = platform::url_parse(candidate);
    auto builtin = platform::url_parse(BUILTIN_PANEL_URL);
    if (argument && builtin && is_https_on_host_of(*argument, *builtin))
        return candidate;
    return BUILTIN_PANEL_URL;
}

} // namespace velro
