#pragma once

#include <string>
#include <string_view>

namespace velro {

// The text as a double-quoted JavaScript string literal that reads back as the same text:
// a double quote and a backslash get a backslash before them; tab, carriage return, line feed
// and NUL are written "\t", "\r", "\n" and "\0"; other controls, non-printing characters and
// combining marks become "\u{hex}"; everything else stays as it is. A byte that is not valid
// UTF-8 is written as U+FFFD.
std::string quote_js_literal(std::string_view text);

} // namespace velro
