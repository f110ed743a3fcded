#include "src/main/boot_language.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <charconv>

namespace velro {

std::vector<std::string> boot_language_candidates(BootLanguageConfig const& config)
{
    std::vector<std::string> candidates;
    if (config.publisher)
        candidates.push_back(*config.publisher);
    if (std::size_t first_dot = config.identifier.find('.'); first_dot != std::string::npos) {
        std::string_view rest = std::string_view(config.identifier).substr(first_dot + 1);
        candidates.emplace_back(rest.substr(0, rest.find('.')));
    }
    return candidates;
}

std::string installer_language_key(std::string_view candidate, std::string_view product_name)
{
    std::string key = "HKCU\\Software\\";
    key.append(candidate);
    key.push_back('\\');
    key.append(product_name);
    return key;
}

std::optional<std::uint32_t> parse_installer_language(std::string_view output)
{
    std::string text = platform::utf8_lossy(output);
    auto words = platform::text_words(text);
    if (words.empty())
        return std::nullopt;
    std::string_view word = words.back();
    if (word.starts_with('+'))
        word.remove_prefix(1);
    if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::string boot_language_for(std::uint32_t language_id)
{
    switch (language_id & 0x3FF) {
    case 0x29:
        return "fa";
    case 0x09:
        return "en";
    case 0x01:
        return "ar";
    default:
        return "";
    }
}

std::string read_boot_language(BootLanguageConfig const& config)
{
    for (auto const& candidate : boot_language_candidates(config)) {
        auto output = platform::process_run_output({ .program = "reg",
            .args = { "query", installer_language_key(candidate, config.product_name), "/v", "Installer Language" },
            .creation_flags = platform::CREATE_NO_WINDOW });
        if (!output)
            continue;
        if (auto language_id = parse_installer_language(output->standard_output))
            return boot_language_for(*language_id);
    }
    return "";
}

} // namespace velro
