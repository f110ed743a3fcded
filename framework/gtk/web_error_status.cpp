#include "framework/gtk/web_error_status.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace framework::gtk {

namespace {

// The runtime's published web-error numbers.
enum WebErrorStatus {
    UNKNOWN = 0,
    CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    CERTIFICATE_EXPIRED = 2,
    CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    CERTIFICATE_REVOKED = 4,
    CERTIFICATE_IS_INVALID = 5,
    SERVER_UNREACHABLE = 6,
    TIMEOUT = 7,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    CONNECTION_ABORTED = 9,
    CONNECTION_RESET = 10,
    DISCONNECTED = 11,
    CANNOT_CONNECT = 12,
    HOST_NAME_NOT_RESOLVED = 13,
    OPERATION_CANCELED = 14,
};

// One number for a certificate with several faults, the gravest first: a certificate that is
// broken or revoked says so before a wrong name, an unknown issuer or a date.
int certificate_status(GTlsCertificateFlags flags)
{
    if (flags & G_TLS_CERTIFICATE_GENERIC_ERROR)
        return CERTIFICATE_IS_INVALID;
    if (flags & G_TLS_CERTIFICATE_REVOKED)
        return CERTIFICATE_REVOKED;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
        return CERTIFICATE_COMMON_NAME_IS_INCORRECT;
    if (flags & (G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_INSECURE))
        return CERTIFICATE_IS_INVALID;
    if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
        return CERTIFICATE_EXPIRED;
    return CERTIFICATE_IS_INVALID;
}

int io_status(int code)
{
    switch (code) {
    case G_IO_ERROR_CANCELLED:
        return OPERATION_CANCELED;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return CANNOT_CONNECT;
    case G_IO_ERROR_HOST_UNREACHABLE:
        return SERVER_UNREACHABLE;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return DISCONNECTED;
    case G_IO_ERROR_TIMED_OUT:
        return TIMEOUT;
    case G_IO_ERROR_HOST_NOT_FOUND:
        return HOST_NAME_NOT_RESOLVED;
    // GLib gives this one code for ECONNRESET and EPIPE: the peer reset the connection.
    case G_IO_ERROR_CONNECTION_CLOSED:
        return CONNECTION_RESET;
    // libsoup's "Connection terminated unexpectedly": the peer closed before the whole answer.
    case G_IO_ERROR_PARTIAL_INPUT:
        return DISCONNECTED;
    default:
        return UNKNOWN;
    }
}

int tls_status(int code, GTlsCertificateFlags certificate_errors)
{
    switch (code) {
    case G_TLS_ERROR_BAD_CERTIFICATE:
        return certificate_status(certificate_errors);
    case G_TLS_ERROR_CERTIFICATE_REQUIRED:
        return CLIENT_CERTIFICATE_CONTAINS_ERRORS;
    // The peer answered something other than TLS, or closed or reset the connection during
    // the handshake; GLib does not tell these apart.
    case G_TLS_ERROR_NOT_TLS:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case G_TLS_ERROR_EOF:
        return DISCONNECTED;
    default:
        return CERTIFICATE_IS_INVALID;
    }
}

} // namespace

std::optional<int> web_error_status(GError const& error, GTlsCertificateFlags certificate_errors)
{
    if (error.domain == WEBKIT_POLICY_ERROR) {
        switch (error.code) {
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
            return std::nullopt;
        case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
            return CANNOT_CONNECT;
        default:
            return UNKNOWN;
        }
    }
    if (error.domain == WEBKIT_NETWORK_ERROR) {
        switch (error.code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            return OPERATION_CANCELED;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            return std::nullopt;
        default:
            return UNKNOWN;
        }
    }
    if (error.domain == G_RESOLVER_ERROR)
        return HOST_NAME_NOT_RESOLVED;
    if (error.domain == G_IO_ERROR)
        return io_status(error.code);
    if (error.domain == G_TLS_ERROR)
        return tls_status(error.code, certificate_errors);
    // libsoup's own domain (the engine links it): its parsing and encoding errors are answers
    // that are no HTTP; the others are about redirects, which the runtime's numbers here do not
    // cover.
    if (error.domain == SOUP_SESSION_ERROR
        && (error.code == SOUP_SESSION_ERROR_PARSING || error.code == SOUP_SESSION_ERROR_ENCODING))
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return UNKNOWN;
}

} // namespace framework::gtk
