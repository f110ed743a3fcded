#pragma once

// The native web view that webview_with_native hands to a closure, with the few engine operations
// an application needs beyond the window API. Used on the UI thread only.

#include <functional>
#include <string>

namespace framework {

// Why a navigation failed, in the runtime's web-error numbers: 0 unknown, 1 to 5 certificate
// errors, 7 timeout, 12 cannot connect, 13 host name not resolved, 14 cancelled.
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
