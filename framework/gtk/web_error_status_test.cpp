/*
 * Checks web_error_status, the mapping from a WebKitGTK load error to a web-error number, with
 * hand-built GErrors and no running engine. The first test walks a table of error domain, code and
 * certificate flags with the number each must give. The second checks that certificate flags leave
 * an unrelated error's number alone, and the third that some endings give no number at all. The
 * tests share no state, so they can run in any order.
 */
#include "framework/gtk/web_error_status.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

namespace framework::gtk {
namespace {

// A certificate with two faults must give the number of the one tested first: BAD_IDENTITY with
// EXPIRED gives 1 and not 2, and REVOKED with BAD_IDENTITY gives 4 and not 1.
TEST(WebErrorStatus, TheRuntimesNumbersForWhatTheEngineReports)
{
    GQuark const soup = SOUP_SESSION_ERROR;
    // No fault bits, which is also what on_load_failed passes when it holds no certificate report
    // for the failed address.
    auto const none = GTlsCertificateFlags(0);
    struct Case {
        char const* what;
        GQuark domain;
        int code;
        // Changes the result only in rows with G_TLS_ERROR_BAD_CERTIFICATE; other codes are mapped
        // without it.
        GTlsCertificateFlags certificate;
        // A plain number, because the enumerators sit in an unnamed namespace of the
        // implementation and cannot be named here.
        int expected;
    };
    // The GErrors are those WebKitGTK 2.50 gave for each case in the test sandbox.
    Case const cases[] = {
        { "host not resolved", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, none, 13 },
        { "resolver down", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, none, 13 },
        { "connection refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, none, 12 },
        { "host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, none, 6 },
        { "network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, none, 11 },
        { "timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, none, 7 },
        { "reset by the peer", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, none, 10 },
        { "closed before the whole answer", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, none, 11 },
        { "some other I/O error", G_IO_ERROR, G_IO_ERROR_FAILED, none, 0 },
        { "answer that is no HTTP", soup, SOUP_SESSION_ERROR_PARSING, none, 8 },
        { "answer in an encoding that cannot be read", soup, SOUP_SESSION_ERROR_ENCODING, none, 8 },
        { "too many redirects", soup, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, none, 0 },
        { "not TLS, or closed in the handshake", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, none, 8 },
        { "TLS closed without notice", G_TLS_ERROR, G_TLS_ERROR_EOF, none, 11 },
        { "client certificate wanted", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, none, 3 },
        { "handshake failed", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, none, 5 },
        { "certificate refused, faults unknown", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, none, 5 },
        { "unknown issuer", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_UNKNOWN_CA, 5 },
        { "wrong name", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_BAD_IDENTITY, 1 },
        { "expired", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_EXPIRED, 2 },
        { "not yet valid", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_NOT_ACTIVATED, 2 },
        { "revoked", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_REVOKED, 4 },
        { "insecure algorithm", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_INSECURE, 5 },
        { "wrong name and expired", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
            GTlsCertificateFlags(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED), 1 },
        { "unknown issuer and expired", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
            GTlsCertificateFlags(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED), 5 },
        { "revoked and wrong name", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
            GTlsCertificateFlags(G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_BAD_IDENTITY), 4 },
        { "replaced or stopped", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, none, 14 },
        { "cancelled below the engine", G_IO_ERROR, G_IO_ERROR_CANCELLED, none, 14 },
        { "restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, none, 12 },
        { "engine failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, none, 0 },
        { "unknown domain", g_quark_from_static_string("elsewhere-error-quark"), 1, none, 0 },
    };
    for (auto const& c : cases) {
        // EXPECT_EQ does not stop the loop, so one run can report several failing rows; the trace
        // tells which row each belongs to.
        SCOPED_TRACE(c.what);
        // GError's message is a non-const char pointer, hence the cast. The mapping reads only
        // domain and code, so the literal is never written to.
        GError error { c.domain, c.code, const_cast<char*>("") };
        // The result is an optional: an empty one differs from every int, so a row expecting 0
        // fails if the mapping answers "no failure".
        EXPECT_EQ(web_error_status(error, c.certificate), c.expected);
    }
}

// A certificate's faults mean nothing for a failure that is not about the certificate.
TEST(WebErrorStatus, CertificateFaultsCountOnlyForARefusedCertificate)
{
    // BAD_IDENTITY would give 1 for a refused certificate; a refused connection must stay 12.
    GError refused { G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, const_cast<char*>("") };
    EXPECT_EQ(web_error_status(refused, G_TLS_CERTIFICATE_BAD_IDENTITY), 12);
}

// Loads that end without failing to reach the site leave the page on screen.
TEST(WebErrorStatus, DownloadsAndAddressesTheEngineDoesNotShowAreNoFailure)
{
    // The codes mean something only together with their domain, so each pair carries both.
    std::pair<GQuark, int> const cases[] = {
        { WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE },
        { WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI },
        { WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE },
        { WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL },
    };
    for (auto const& [domain, code] : cases) {
        SCOPED_TRACE(code);
        GError error { domain, code, const_cast<char*>("") };
        // Empty is not the same as 0: on_load_failed keeps the page for an empty result, but
        // reports 0 to its handlers as an unknown failure.
        EXPECT_EQ(web_error_status(error, GTlsCertificateFlags(0)), std::nullopt);
    }
}

} // namespace
} // namespace framework::gtk
