#pragma once

// The native web view that webview_with_native hands to a closure, with the few engine operations
// an application needs beyond the window API. Used on the UI thread only.

#include <functional>
#include <string>

namespace framework {

// Why a navigation failed, in the runtime's web-error numbers: 0 unknown, 1 certificate name
// mismatch, 2 certificate expired (or not yet valid), 3 client certificate, 4 certificate revoked,
// 5 certificate invalid (an unknown issuer among them), 6 server unreachable, 7 timeout, 8 invalid
// response, 10 connection reset, 11 disconnected (also a connection closed before the whole
// answer), 12 cannot connect, 13 host name not resolved, 14 cancelled. A load that became a
// download, or went to an address the engine does not show, is no failure and is not reported.
struct LoadFailure {
    std::string uri;
    int web_error_status = 0;
    std::string message;
};

class NativeWebview {
public:
    virtual ~NativeWebview() = default;

    // The handler answers true when it handled the failure (showed a page of its own).
    virtual void on_load_failed(std::function<bool(LoadFailure const&)> handler) = 0;
    // Shows the HTML as the content of content_uri (use "about:blank" for an opaque origin).
    virtual void load_alternate_html(std::string const& html, std::string const& content_uri) = 0;
    virtual std::string uri() const = 0;
    // The engine's own object (a WebKitWebView* here) for code of the backend's platform.
    virtual void* engine_handle() const = 0;
};

} // namespace framework
