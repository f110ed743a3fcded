#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velro {

// What the installer's language lookup reads from the application's configuration.
struct BootLanguageConfig {
    std::string product_name; // Empty when none is configured.
    std::optional<std::string> publisher;
    std::string identifier;
};

// The company keys to look under, in order: the publisher when there is one, then the second
// segment of the identifier when it has one (it may be empty).
std::vector<std::string> boot_language_candidates(BootLanguageConfig const& config);

// "HKCU\Software\<candidate>\<product name>".
std::string installer_language_key(std::string_view candidate, std::string_view product_name);

// The registry value in the query's output: its last word read as an unsigned 32-bit decimal
// number with an optional leading "+". Empty when the last word is no such number.
std::optional<std::uint32_t> parse_installer_language(std::string_view output);

// "fa", "en" or "ar" for a language identifier of Persian, English or Arabic, else "".
std::string boot_language_for(std::uint32_t language_id);

// The installer's language from the "Installer Language" value that it left for the current
// user, read with the "reg" program; "" when no candidate yields a number (where "reg" is
// missing, always).
std::string read_boot_language(BootLanguageConfig const& config);

} // namespace velro
