// Domain to ASCII for the URL parser: UTS #46 processing, non-transitional, with CheckBidi and
// CheckJoiners on and CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, through ICU's
// UTS #46 implementation (the one the browsers use). libidn2 was measured against the
// web-platform tests first: it adds IDNA2008's hyphen, length and symbol rules on top of UTS #46,
// which the URL Standard turns off, and failed eight more cases than ICU.
#include "platform/url.hpp"

#include <unicode/uidna.h>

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
    if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return Error("host too long");
    auto const length = static_cast<int32_t>(domain.size());
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
            static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0)
            return Error("invalid international domain name");
        out.resize(static_cast<std::size_t>(written));
        if (out.empty())
            return Error("empty host");
        return out;
    }
    return Error("invalid international domain name");
}

} // namespace platform
