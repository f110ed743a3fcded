#include "framework/context.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace framework {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A decimal number with no leading zero ("0" itself is fine), fitting 64 bits.
platform::Result<std::uint64_t> parse_number(std::string_view text, std::string_view what)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit))
        return platform::Error(fmt::format("invalid {} version number", what));
    if (text.size() > 1 && text.front() == '0')
        return platform::Error(fmt::format("invalid leading zero in {} version number", what));
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return platform::Error(fmt::format("{} version number is too large", what));
    return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric pre-release identifiers have no
// leading zero.
platform::Result<void> check_identifiers(std::string_view text, std::string_view what, bool numeric_rule)
{
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty())
            return platform::Error(fmt::format("empty identifier in {}", what));
        if (!std::all_of(part.begin(), part.end(), is_identifier_char))
            return platform::Error(fmt::format("invalid character in {}", what));
        if (numeric_rule && part.size() > 1 && part.front() == '0' && std::all_of(part.begin(), part.end(), is_digit))
            return platform::Error(fmt::format("invalid leading zero in {}", what));
        if (dot == std::string_view::npos)
            return {};
        start = dot + 1;
    }
}

} // namespace

platform::Result<SemanticVersion> version_parse(std::string_view text)
{
    SemanticVersion version;
    auto core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (auto checked = check_identifiers(version.build, "build metadata", false); !checked)
            return platform::Error(checked.error());
        core = core.substr(0, plus);
    }
    if (auto hyphen = core.find('-'); hyphen != std::string_view::npos) {
        version.pre_release = std::string(core.substr(hyphen + 1));
        if (auto checked = check_identifiers(version.pre_release, "pre-release version", true); !checked)
            return platform::Error(checked.error());
        core = core.substr(0, hyphen);
    }

    auto first_dot = core.find('.');
    auto second_dot = first_dot == std::string_view::npos ? first_dot : core.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || core.find('.', second_dot + 1) != std::string_view::npos)
        return platform::Error(fmt::format("unexpected version form \"{}\": expected major.minor.patch", text));

    auto major = parse_number(core.substr(0, first_dot), "major");
    if (!major)
        return platform::Error(major.error());
    auto minor = parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
    if (!minor)
        return platform::Error(minor.error());
    auto patch = parse_number(core.substr(second_dot + 1), "patch");
    if (!patch)
        return platform::Error(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const
{
    auto found = m_assets.find(key);
    if (found == m_assets.end())
        return std::nullopt;
    Bytes stored = found->second;

    auto* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder)
        return std::nullopt;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> guard(decoder,
                                                                                       BrotliDecoderDestroyInstance);

    std::vector<std::uint8_t> output;
    output.resize(stored.size());
    std::size_t written = 0;
    std::uint8_t const* next_in = stored.data();
    std::size_t available_in = stored.size();
    while (true) {
        std::uint8_t* next_out = output.data() + written;
        std::size_t available_out = output.size() - written;
        auto result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        written = static_cast<std::size_t>(next_out - output.data());
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Trailing bytes after the end of the stream make it malformed too.
            if (available_in != 0)
                return std::nullopt;
            output.resize(written);
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            output.resize(output.size() + std::max<std::size_t>(output.size(), 64));
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // All input was given at once: the stream ends early.
            return std::nullopt;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view key) const
{
    std::vector<std::string> hashes = m_global_hashes;
    if (auto page = m_page_hashes.find(key); page != m_page_hashes.end())
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    return hashes;
}

} // namespace framework
