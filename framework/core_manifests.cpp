#include "framework/acl.hpp"

#include <algorithm>
#include <array>

namespace framework {

namespace {

constexpr std::array<std::string_view, 8> APP_DEFAULTS {
    "bundle_type", "identifier", "name", "register_listener",
    "remove_listener", "supports_multiple_windows", "version", "app_version",
};
constexpr std::array<std::string_view, 7> APP_OTHERS {
    "show", "hide", "default_window_icon", "set_theme",
    "data_store_identifiers", "remove_data_store", "set_dock_visibility",
};

constexpr std::array<std::string_view, 4> EVENT_COMMANDS { "emit", "emit_to", "listen", "unlisten" };

constexpr std::array<std::string_view, 5> IMAGE_COMMANDS { "from_bytes", "from_path", "new", "rgba", "size" };

constexpr std::array<std::string_view, 22> MENU_COMMANDS {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};

constexpr std::array<std::string_view, 8> PATH_COMMANDS {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

constexpr std::array<std::string_view, 1> RESOURCES_COMMANDS { "close" };

constexpr std::array<std::string_view, 12> TRAY_COMMANDS {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};

constexpr std::array<std::string_view, 4> WEBVIEW_DEFAULTS {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
constexpr std::array<std::string_view, 14> WEBVIEW_OTHERS {
    "create_webview", "create_webview_window", "webview_close", "webview_hide", "webview_show",
    "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
    "set_webview_background_color", "set_webview_auto_resize", "reparent", "print", "clear_all_browsing_data",
};

// Only queries and the maximise toggle are in the default set: pages that may change their
// window are granted more explicitly.
constexpr std::array<std::string_view, 28> WINDOW_DEFAULTS {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};
constexpr std::array<std::string_view, 50> WINDOW_OTHERS {
    "create", "center", "close", "destroy", "hide", "show", "maximize", "minimize", "unmaximize",
    "unminimize", "toggle_maximize", "set_focus", "set_size", "set_min_size", "set_max_size",
    "set_size_constraints", "set_position", "set_title", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_decorations", "set_shadow", "set_always_on_top",
    "set_always_on_bottom", "set_content_protected", "set_fullscreen", "set_simple_fullscreen", "set_icon",
    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
    "set_ignore_cursor_events", "start_dragging", "start_resize_dragging", "request_user_attention",
    "set_progress_bar", "set_visible_on_all_workspaces", "set_title_bar_style", "set_badge_count",
    "set_badge_label", "set_overlay_icon", "set_effects", "set_enabled", "set_focusable",
    "set_background_color", "set_theme",
};

constexpr std::array<std::string_view, 9> CORE_DEFAULT_SET {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

Manifest service_manifest(std::span<std::string_view const> defaults, std::span<std::string_view const> others)
{
    Manifest manifest;
    PermissionSet set { "default", "", {} };
    for (auto command : defaults) {
        add_allow_deny_permissions(manifest, command);
        set.permissions.push_back(allow_permission_identifier(command));
    }
    for (auto command : others)
        add_allow_deny_permissions(manifest, command);
    manifest.default_set = std::move(set);
    return manifest;
}

} // namespace

std::string allow_permission_identifier(std::string_view command)
{
    std::string identifier = "allow-" + std::string(command);
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    return identifier;
}

void add_allow_deny_permissions(Manifest& manifest, std::string_view command)
{
    auto allow = allow_permission_identifier(command);
    auto deny = "deny-" + allow.substr(6);
    manifest.permissions.emplace(allow, Permission { allow, { std::string(command) }, {}, {}, {}, {}, {} });
    manifest.permissions.emplace(deny, Permission { deny, {}, { std::string(command) }, {}, {}, {}, {} });
}

std::map<std::string, Manifest, std::less<>> core_manifests()
{
    std::map<std::string, Manifest, std::less<>> manifests;

    Manifest core;
    core.default_set = PermissionSet { "default", "", { CORE_DEFAULT_SET.begin(), CORE_DEFAULT_SET.end() } };
    manifests.emplace("core", std::move(core));

    manifests.emplace("core:app", service_manifest(APP_DEFAULTS, APP_OTHERS));
    manifests.emplace("core:event", service_manifest(EVENT_COMMANDS, {}));
    manifests.emplace("core:image", service_manifest(IMAGE_COMMANDS, {}));
    manifests.emplace("core:menu", service_manifest(MENU_COMMANDS, {}));
    manifests.emplace("core:path", service_manifest(PATH_COMMANDS, {}));
    manifests.emplace("core:resources", service_manifest(RESOURCES_COMMANDS, {}));
    manifests.emplace("core:tray", service_manifest(TRAY_COMMANDS, {}));
    manifests.emplace("core:webview", service_manifest(WEBVIEW_DEFAULTS, WEBVIEW_OTHERS));
    manifests.emplace("core:window", service_manifest(WINDOW_DEFAULTS, WINDOW_OTHERS));
    return manifests;
}

} // namespace framework
