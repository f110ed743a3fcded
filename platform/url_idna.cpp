// Domain to ASCII for the URL parser: UTS #46 processing, non-transitional, with CheckBidi and
// CheckJoiners on and CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, through ICU's
// UTS #46 implementation (the one Chromium and WebKit use). libidn2 was measured against the
// web-platform tests first: it adds IDNA2008's hyphen, length and symbol rules on top of UTS #46,
// which the URL Standard turns off, and failed 14 cases where ICU 72 fails 7.
#include "platform/url.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <memory>

namespace platform {

namespace {

bool is_ascii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

UIDNA const* uts46()
{
    // ICU's UTS #46 object is immutable once opened and safe to share between threads.
    static std::unique_ptr<UIDNA, IdnaClose> const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, IdnaClose> opened(uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
        if (U_FAILURE(status))
            opened.reset();
        return opened;
    }();
    return idna.get();
}

// What the URL Standard switches off: CheckHyphens and VerifyDnsLength.
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN
    | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One call of ICU's whole-name processing; `bidi_context` adds a right-to-left label for the
// call (and drops it from the answer), so that the bidi rules apply as in the whole name.
Result<std::string> name_to_ascii(UIDNA const* idna, std::string_view name, bool bidi_context)
{
    std::string input(name);
    if (bidi_context)
        input += ".\xD7\x90"; // U+05D0 HEBREW LETTER ALEF, which encodes as "xn--4db"
    if (input.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return Error("host too long");
    std::string out(input.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t written = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
            static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0)
            return Error("invalid international domain name");
        out.resize(static_cast<std::size_t>(written));
        if (bidi_context)
            out.resize(out.size() - std::string_view(".xn--4db").size());
        return out;
    }
    return Error("invalid international domain name");
}

bool has_right_to_left(std::string_view text)
{
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        auto direction = u_charDirection(c);
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER)
            return true;
    }
    return false;
}

// The characters that UTS #46 maps to a full stop, each ending a label: "." and U+3002, U+FF0E, U+FF61.
std::size_t label_separator_length(std::string_view text, std::size_t at)
{
    if (text[at] == '.')
        return 1;
    auto rest = text.substr(at);
    return (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1")) ? 3 : 0;
}

// ICU's time grows with the number of labels times the length of the name, so a long name goes
// to it in runs of this many labels.
constexpr int LABELS_PER_CALL = 32;

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain)
{
    // Names in plain ASCII are only lower-cased, as browsers do; the host parser then refuses
    // any character a host must not have.
    if (is_ascii(domain)) {
        std::string out(domain);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }
    auto const* idna = uts46();
    if (!idna)
        return Error("international domain names are unavailable");
    // A name with a right-to-left label is a bidi name as a whole: each run is processed with
    // a right-to-left label beside it so that the rules apply to the run's labels as well.
    bool const bidi = has_right_to_left(domain);
    std::string out;
    std::size_t start = 0;
    int labels = 0;
    for (std::size_t at = 0; at <= domain.size();) {
        std::size_t separator = at < domain.size() ? label_separator_length(domain, at) : 0;
        if (at < domain.size() && separator == 0) {
            ++at;
            continue;
        }
        if (at == domain.size() || ++labels == LABELS_PER_CALL) {
            auto ascii = name_to_ascii(idna, domain.substr(start, at - start), bidi && (start > 0 || at < domain.size()));
            if (!ascii)
                return ascii;
            out += *ascii;
            if (at == domain.size())
                break;
            out += '.';
            start = at + separator;
            labels = 0;
        }
        at += separator;
    }
    if (out.empty())
        return Error("empty host");
    return out;
}

} // namespace platform
