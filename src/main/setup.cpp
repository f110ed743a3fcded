#include "src/main/setup.hpp"

#include "framework/context.hpp"
#include "framework/native_webview.hpp"
#include "src/main/boot_language.hpp"
#include "src/main/main_window.hpp"
#include "src/main/offline_page.hpp"
#include "src/main/panel.hpp"
#include "src/main/startup.hpp"
#include "src/main/update_slot.hpp"
#include "src/signin/handoff.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/signout_watch.hpp"

#include <system_error>
#include <thread>

namespace velro {

namespace {

BootLanguageConfig boot_language_config(framework::App const& app)
{
    auto const& config = framework::app_config(app);
    return { config.product_name.value_or(""), config.publisher, config.identifier };
}

// Replaces the engine's error page of a failed navigation with the offline page, which retries
// panel_url. A cancelled load was replaced by a newer one and is left alone.
void install_offline_page(framework::NativeWebview& native, std::string title, std::string panel_url)
{
    native.on_load_failed([&native, title = std::move(title), panel_url = std::move(panel_url)](
                              framework::LoadFailure const& failure) {
        if (failure.web_error_status == WEB_ERROR_STATUS_CANCELLED)
            return false;
        // "about:blank" as the content address gives the page an opaque origin of its own: it
        // is not the failed site and never passes for the panel's own page.
        native.load_alternate_html(offline_page(title, panel_url, failure.web_error_status), "about:blank");
        return true;
    });
}

} // namespace

platform::Result<void> app_setup(framework::App& app, std::string title, std::shared_ptr<std::string const> panel_url)
{
    framework::app_manage_state<UpdateSlot>(app);

    // With shared sign-in on, the window waits for the hand-off (the device lock and up to two
    // web calls) and opens on the session address it gives, or on panel_url.
    std::string start_address;
    if (shared_signin_enabled()) {
        start_address = shared_signin_start(*panel_url);
    } else {
        signin_log("start: off");
        start_address = *panel_url;
    }

    framework::WebviewUrl location = start_location(start_address);
    std::string boot_language = read_boot_language(boot_language_config(app));

    auto builder = framework::window_builder_new(app, std::string(MAIN_WINDOW_LABEL), std::move(location));
    framework::window_builder_title(builder, std::move(title));
    framework::window_builder_inner_size(builder, 1280, 800);
    framework::window_builder_min_inner_size(builder, 480, 360);
    framework::window_builder_maximized(builder, true);
    framework::window_builder_disable_drag_drop(builder);
    framework::window_builder_initialization_script(builder, main_window_script(*panel_url, boot_language));
    auto window = framework::window_builder_build(std::move(builder));
    if (!window)
        return platform::Error(window.error());

    if (begins_with_http(*panel_url)) {
        (void)framework::webview_with_native(*window, [title = window_title(), url = *panel_url](framework::NativeWebview& native) {
            install_offline_page(native, title, url);
        });
    }

    // Asked again: the sign-out watch follows the switch as it is now.
    if (shared_signin_enabled()) {
        (void)framework::window_on_event(*window, [watch = SignoutWatch { *window, *panel_url }](framework::WindowEvent const& event) {
            on_main_window_event(watch, event);
        });
        try {
            std::thread(signout_watcher, SignoutWatch { *window, *panel_url }).detach();
        } catch (std::system_error const& error) {
            fatal_start_failure("failed to spawn thread", error.what());
        }
    }
    return {};
}

} // namespace velro
