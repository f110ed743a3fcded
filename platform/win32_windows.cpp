#include "platform/win32.hpp"

#include "platform/text.hpp"

namespace platform::win32 {

namespace {

void append_unit(std::wstring& text, char32_t code_point)
{
    if (code_point < 0x10000) {
        text.push_back(static_cast<wchar_t>(code_point));
        return;
    }
    code_point -= 0x10000;
    text.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    text.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
}

// Code points of UTF-16 text; unpaired surrogates are passed on as they are.
template<typename Sink>
void each_code_point(std::wstring_view text, Sink&& sink)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t const unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            char32_t const next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                sink(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), false);
                ++i;
                continue;
            }
        }
        sink(unit, unit >= 0xD800 && unit <= 0xDFFF);
    }
}

} // namespace

std::wstring widen(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    while (!text.empty()) {
        Utf8Character const c = utf8_first_character(text);
        append_unit(wide, c.code_point);
        text.remove_prefix(c.length);
    }
    return wide;
}

std::optional<std::string> narrow(std::wstring_view text)
{
    std::string out;
    bool unpaired = false;
    each_code_point(text, [&](char32_t code_point, bool lone) {
        unpaired = unpaired || lone;
        if (!lone)
            utf8_append(out, code_point);
    });
    if (unpaired)
        return std::nullopt;
    return out;
}

std::string narrow_lossless(std::wstring_view text)
{
    std::string out;
    each_code_point(text, [&](char32_t code_point, bool lone) {
        if (!lone) {
            utf8_append(out, code_point);
            return;
        }
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    });
    return out;
}

std::string error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD const length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0 && buffer)
        message = narrow_lossless(std::wstring_view(buffer, length));
    if (buffer)
        ::LocalFree(buffer);
    message = std::string(text_trim(message));
    if (message.empty())
        return "Windows error " + std::to_string(code);
    return message + " (error " + std::to_string(code) + ")";
}

} // namespace platform::win32
