#pragma once

// The GTK3 + WebKitGTK state of an application. Everything here except the dispatcher is used
// on the UI thread only.

#include "framework/app_state.hpp"
#include "platform/gobject_ptr.hpp"
#include "framework/gtk/ui_dispatcher.hpp"
#include "framework/native_webview.hpp"
#include "framework/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

namespace gtk {

using platform::GObjectPtr;

struct WindowRecord;

class NativeWebviewGtk final : public NativeWebview {
public:
    explicit NativeWebviewGtk(WindowRecord& record)
        : m_record(record)
    {
    }

    void on_load_failed(std::function<bool(LoadFailure const&)> handler) override;
    void load_alternate_html(std::string const& html, std::string const& content_uri) override;
    std::string uri() const override;
    void* engine_handle() const override;

private:
    WindowRecord& m_record;
};

struct WindowRecord {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* webview = nullptr;
    std::vector<WindowEventListener> listeners;
    std::vector<std::function<bool(LoadFailure const&)>> load_failed_handlers;
    // What the engine found wrong with the certificate of the load that is failing.
    struct CertificateErrors {
        std::string uri;
        GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    } certificate_errors;
    GdkWindowState state = GdkWindowState(0);
    std::optional<LogicalSize> requested_size;
    // Until when (monotonic microseconds) a centring waits for the window manager to settle the
    // window at its requested size, to centre it once more with the frame it then has.
    std::optional<gint64> center_until;
    NativeWebviewGtk native { *this };
};

} // namespace gtk

struct NativeApp {
    std::weak_ptr<AppState> app;
    std::shared_ptr<gtk::UiDispatcher> ui = std::make_shared<gtk::UiDispatcher>();
    gtk::GObjectPtr<WebKitWebsiteDataManager> data_manager;
    gtk::GObjectPtr<WebKitWebContext> web_context;
    GMainLoop* loop = nullptr;
    bool running = false;
    std::optional<int> exit_code;
    std::vector<std::unique_ptr<gtk::WindowRecord>> windows;
    // The page API script with this process's key in place.
    std::string page_api_script;
};

namespace gtk {

NativeApp& native(App const& app);
WindowRecord* find_window(NativeApp& native, std::string_view label);
WindowRecord* find_window(NativeApp& native, WebKitWebView* webview);

// Registers the ipc scheme on the application's web context.
void register_ipc_scheme(NativeApp& native);

} // namespace gtk

} // namespace framework
