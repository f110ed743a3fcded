#pragma once

#include "platform/url.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velro {

// The built-in address of the hosted panel. Its host decides which addresses count as the panel's.
extern std::string const BUILTIN_PANEL_URL;

// The label of the main window and of its web view.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Whether the address is https on the panel address's host, hosts compared as the URL parser
// normalises them (lower case, international names in ASCII); port, user, path, query and
// fragment are not compared.
bool is_https_on_host_of(platform::Url const& address, platform::Url const& panel);

// The page's texts for the three ways an address can fail the check below.
struct PanelHostRefusals {
    std::string_view no_panel_address;
    std::string_view bad_address;
    std::string_view foreign_host;
};

struct PanelHostAddress {
    platform::Url address;
    platform::Url panel;
};

// The text parsed as an absolute address, with BUILTIN_PANEL_URL parsed beside it, when it is
// https on the panel's host; otherwise the refusal of the first check that fails: the panel
// address does not parse, the text does not parse, or scheme or host differ.
platform::Result<PanelHostAddress> parse_panel_host_address(std::string_view text, PanelHostRefusals const& refusals);

// The panel address for this run: the first argument after the program's path, exactly as typed,
// when it parses as an https address on BUILTIN_PANEL_URL's host (port, user, path, query and
// fragment are not compared); BUILTIN_PANEL_URL otherwise.
std::string choose_panel_url(std::vector<std::string> const& args);

} // namespace velro
