#pragma once

#include <string>
#include <string_view>

namespace velro {

// The web-error status of a load that a newer navigation replaced or that was stopped: such a
// load is never replaced by the offline page.
inline constexpr int WEB_ERROR_STATUS_CANCELLED = 14;

// "&", "<", ">" and the double quote, replaced in that order; apostrophes stay.
std::string html_escape(std::string_view text);

// A JavaScript string literal for use inside a <script> element: its value is exactly the text,
// and no character of the text can end the literal, the script element or open a comment.
std::string script_string_literal(std::string_view text);

// The offline page for a failed navigation: the title, the failure's web-error status and the
// address that a retry loads.
std::string offline_page(std::string_view title, std::string_view panel_url, int web_error_status);

} // namespace velro
