/*
 * Assembles the context record the shell starts with, out of values compiled into the program.
 * build_app_context fills the configuration and the permission table first, because the access
 * table is resolved from the capability against that table and the package information is read
 * back from the configuration. The first step that fails ends the build with its error, and
 * generated_app_context turns that error into an abort. APP_COMMANDS feeds both the permission
 * table and the capability, so a command added there is defined and granted at once.
 */
#include "context/app_context.hpp"

#include "framework/page_api.hpp"

#include "context/default_icon.hpp"
#include "context/embedded.hpp"
#include "velro/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace velro {

namespace {

constexpr std::string_view PRODUCT_NAME = "Velro-orvik-hub";
constexpr std::string_view VERSION = "1.0.0";
constexpr std::string_view FRONTEND_DIST = "../dist-stub";
constexpr std::array<std::string_view, 5> BUNDLE_ICON_FILES {
    "32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico",
};

// The shell's commands: each gets an allow and a deny permission, and the capability grants
// every allow permission.
constexpr std::array<std::string_view, 20> APP_COMMANDS {
    "tts_available", "tts_speak", "tts_stop",
    "velro_app_ready", "velro_gate_open", "velro_gate_show", "velro_open_app_window", "velro_open_window",
    "velro_signin_forget", "velro_signin_forget_here", "velro_signin_mint", "velro_signin_share",
    "velro_signin_state",
    "velro_update_begin", "velro_update_chunk", "velro_update_install", "velro_window_ctl",
    "zuvi_devtools", "zuvi_private_window", "zuvi_set_options",
};

// Windows the pages of the platform may use: the main window and the labels that pages give to
// the windows they open.
constexpr std::array<std::string_view, 3> WINDOW_LABELS { "main", "velro-battle-*", "private-*" };

framework::AppConfig app_config()
{
    framework::AppConfig config;
    config.product_name = std::string(PRODUCT_NAME);
    config.version = std::string(VERSION);
    config.identifier = fmt::format("{}.velro.desktop.orvik-hub", settings::IDENTIFIER_TOP_LABEL);
    config.frontend_dist = std::string(FRONTEND_DIST);
    config.with_global_script_api = true;
    // The directory and the file name are joined with nothing between them, so
    // VELRO_DESKTOP_ICONS_DIR has to end in a slash.
    for (auto file : BUNDLE_ICON_FILES)
        config.bundle_icons.push_back(fmt::format("{}{}", VELRO_DESKTOP_ICONS_DIR, file));
    return config;
}

framework::PermissionTable permission_table()
{
    framework::PermissionTable table;
    table.manifests = framework::core_manifests();
    framework::Manifest app;
    for (auto command : APP_COMMANDS)
        framework::add_allow_deny_permissions(app, command);
    table.manifests.emplace(framework::APP_MANIFEST_KEY, std::move(app));
    table.has_app_manifest = true;
    return table;
}

framework::Capability app_capability()
{
    framework::Capability capability;
    capability.identifier = "main-capability";
    capability.windows.assign(WINDOW_LABELS.begin(), WINDOW_LABELS.end());
    capability.local = true;
    // The wildcard entry covers hosts below the platform domain at any depth, but not the bare
    // domain. Each URL here adds one entry per command to the access table, in this order and
    // after the local one.
    capability.remote_urls = {
        fmt::format("https://{}", settings::WEB_HOST),
        fmt::format("https://{}", settings::SECOND_SERVICE_HOST),
        fmt::format("https://*.{}", settings::PLATFORM_WEB_DOMAIN),
    };
    capability.permissions.push_back("core:default");
    for (auto command : APP_COMMANDS)
        capability.permissions.push_back(framework::allow_permission_identifier(command));
    return capability;
}

} // namespace

framework::EmbeddedAssets embedded_assets_table()
{
    return framework::EmbeddedAssets({ { "/index.html", embedded::bytes_of(embedded::placeholder_page_brotli()) } }, {}, {});
}

platform::Result<framework::Context> build_app_context(framework::EmbeddedAssets assets)
{
    framework::Context context;
    context.config = app_config();
    context.permissions = permission_table();

    auto capability = app_capability();
    // The resolver takes a list of capabilities; the single local one is passed as a span of
    // length one. It has to run after context.permissions is filled, since the permission names in
    // the capability are looked up there.
    auto access = framework::resolve_access_table({ &capability, 1 }, context.permissions);
    if (!access)
        return platform::Error(access.error());
    context.access = std::move(*access);

    // The version is kept as text in the configuration and parsed here for the package record, so
    // a malformed VERSION shows up as an error when the context is built.
    auto version = framework::version_parse(*context.config.version);
    if (!version)
        return platform::Error(fmt::format("invalid package version \"{}\": {}", *context.config.version, version.error()));
    context.package = {
        *context.config.product_name,
        std::move(*version),
        "Velro",
        "Velro desktop standalone \u2014 orvik-hub",
        "velro_orvik_hub",
    };

    context.assets = std::move(assets);
    // 16 asks for the 16 by 16 image inside the icon file; a size the file does not hold is an
    // error, not a scaled image.
    auto icon = icon_file_image(embedded::bytes_of(embedded::icon_ico()), 16);
    if (!icon)
        return platform::Error(fmt::format("default window icon: {}", icon.error()));
    context.default_window_icon = std::move(*icon);
    // The global script API is on, so the context carries the framework's page script.
    context.page_api_script = framework::page_api_script();
    return context;
}

framework::Context generated_app_context(framework::EmbeddedAssets assets)
{
    auto context = build_app_context(std::move(assets));
    if (!context) {
        std::fprintf(stderr, "failed to build the application context: %s\n", context.error().c_str());
        std::abort();
    }
    return std::move(*context);
}

} // namespace velro
