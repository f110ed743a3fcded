#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A Windows language identifier: the primary language in the low 10 bits, the sublanguage above.
using LanguageId = std::uint16_t;

inline constexpr LanguageId primary_language(LanguageId id) { return id & 0x3FF; }

// The user's interface language. On POSIX systems it comes from the locale that messages use:
// the first non-empty of LC_ALL, LC_MESSAGES and LANG.
LanguageId user_default_ui_language();

// The identifier for a POSIX locale name ("fa_IR.UTF-8" gives 0x0429). The region is not mapped
// to a sublanguage: every known language gets its default sublanguage. "C", "POSIX" and the empty
// name give English (United States), the system default; an unknown language gives the neutral 0x0400.
LanguageId language_id_from_locale(std::string_view locale);

} // namespace platform
