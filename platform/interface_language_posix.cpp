#include "platform/interface_language.hpp"

#include "platform/env.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace {

constexpr LanguageId SUBLANG_DEFAULT = 0x01;
constexpr LanguageId LANG_NEUTRAL_DEFAULT = SUBLANG_DEFAULT << 10;
constexpr LanguageId ENGLISH_UNITED_STATES = 0x0409;

// ISO 639 codes and their Windows primary languages.
constexpr std::pair<std::string_view, LanguageId> PRIMARY_LANGUAGES[] = {
    { "af", 0x36 }, { "am", 0x5e }, { "ar", 0x01 }, { "az", 0x2c }, { "be", 0x23 },
    { "bg", 0x02 }, { "bn", 0x45 }, { "bs", 0x1a }, { "ca", 0x03 }, { "cs", 0x05 },
    { "cy", 0x52 }, { "da", 0x06 }, { "de", 0x07 }, { "el", 0x08 }, { "en", 0x09 },
    { "es", 0x0a }, { "et", 0x25 }, { "eu", 0x2d }, { "fa", 0x29 }, { "fi", 0x0b },
    { "fr", 0x0c }, { "ga", 0x3c }, { "gl", 0x56 }, { "gu", 0x47 }, { "he", 0x0d },
    { "hi", 0x39 }, { "hr", 0x1a }, { "hu", 0x0e }, { "hy", 0x2b }, { "id", 0x21 },
    { "is", 0x0f }, { "it", 0x10 }, { "ja", 0x11 }, { "ka", 0x37 }, { "kk", 0x3f },
    { "km", 0x53 }, { "kn", 0x4b }, { "ko", 0x12 }, { "ky", 0x40 }, { "lo", 0x54 },
    { "lt", 0x27 }, { "lv", 0x26 }, { "mk", 0x2f }, { "ml", 0x4c }, { "mn", 0x50 },
    { "mr", 0x4e }, { "ms", 0x3e }, { "nb", 0x14 }, { "ne", 0x61 }, { "nl", 0x13 },
    { "nn", 0x14 }, { "no", 0x14 }, { "pa", 0x46 }, { "pl", 0x15 }, { "ps", 0x63 },
    { "pt", 0x16 }, { "ro", 0x18 }, { "ru", 0x19 }, { "sk", 0x1b }, { "sl", 0x24 },
    { "sq", 0x1c }, { "sr", 0x1a }, { "sv", 0x1d }, { "sw", 0x41 }, { "ta", 0x49 },
    { "te", 0x4a }, { "th", 0x1e }, { "tr", 0x1f }, { "uk", 0x22 }, { "ur", 0x20 },
};

} // namespace

LanguageId language_id_from_locale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX")
        return ENGLISH_UNITED_STATES;
    std::string lower(language);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    for (auto const& [code, primary] : PRIMARY_LANGUAGES) {
        if (code == lower)
            return static_cast<LanguageId>((SUBLANG_DEFAULT << 10) | primary);
    }
    return LANG_NEUTRAL_DEFAULT;
}

LanguageId user_default_ui_language()
{
    for (std::string_view name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        std::optional<std::string> value = env_var_os(name);
        if (value && !value->empty())
            return language_id_from_locale(*value);
    }
    return language_id_from_locale("");
}

} // namespace platform
