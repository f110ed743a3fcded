/*
 * Checks the record that build_app_context produces, from its plain configuration values to the
 * decisions the framework takes with it. The fixture builds one context for its whole suite and
 * the fixture's tests only read it, so their order does not matter. Expected names and counts are
 * written out here instead of being taken from the arrays in the source, so adding a command or a
 * window label means changing both places. The remaining tests work on the icon file and the
 * embedded page bytes directly, comparing them with the files in the source tree or with damaged
 * copies.
 */
#include "context/app_context.hpp"
#include "framework/app_state.hpp"
#include "framework/page_api.hpp"

#include "context/default_icon.hpp"
#include "context/embedded.hpp"
#include "velro/settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace velro {
namespace {

// Reads a file of the source tree whole, in binary mode so that no byte is translated. A file that
// cannot be opened is recorded as a failure but does not stop the test: the caller gets an empty
// vector.
std::vector<std::uint8_t> read_source_file(std::string_view relative)
{
    std::ifstream in(fmt::format("{}/{}", VELRO_SOURCE_DIR, relative), std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Reads a little-endian number of up to four bytes. It starts at the highest byte and shifts the
// value up before adding the next: the bytes 01 02 with width 2 give 2, then 2 * 256 + 1 = 513.
// Reading past the end throws, because at() checks the index.
std::uint32_t read_le(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes.at(offset + i);
    return value;
}

// Shares one built context between the tests of the suite, so that the patterns are compiled once.
// Tests must leave it unchanged, or the outcome of later ones would depend on the order they run
// in.
class AppContextTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto built = build_app_context(embedded_assets_table());
        // The assertion leaves the function on failure, so the error is printed and the missing
        // value is not moved from below.
        ASSERT_TRUE(built.has_value()) << built.error();
        // Held by a plain pointer so that the record is destroyed in TearDownTestSuite, not during
        // static destruction at program exit.
        context = new framework::Context(std::move(*built));
    }
    static void TearDownTestSuite()
    {
        delete context;
        context = nullptr;
    }
    static framework::Context* context;
};

framework::Context* AppContextTest::context = nullptr;

TEST_F(AppContextTest, BuiltInValuesNeverFailAndStartUpGetsTheSameRecord)
{
    // generated_app_context aborts the process when the build fails, so reaching the next line is
    // already part of the proof.
    auto again = generated_app_context(embedded_assets_table());
    EXPECT_EQ(again.access.allowed.size(), context->access.allowed.size());
    EXPECT_EQ(again.package.version, context->package.version);
}

TEST_F(AppContextTest, ConfigurationValues)
{
    auto const& config = context->config;
    EXPECT_EQ(config.product_name, "Velro-orvik-hub");
    EXPECT_EQ(config.product_name->size(), 15u);
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.identifier, fmt::format("{}.velro.desktop.orvik-hub", settings::IDENTIFIER_TOP_LABEL));
    // The fixed part of the identifier supplies all three dots, so this count also requires the
    // top label from the settings to contain none.
    EXPECT_EQ(std::count(config.identifier.begin(), config.identifier.end(), '.'), 3);
    // Cuts out the second label, between the first dot and the next. With a top label of three
    // letters the dots stand at 3 and 9, and the length is 9 - 3 - 1 = 5, the size of "velro".
    auto first_dot = config.identifier.find('.');
    EXPECT_EQ(config.identifier.substr(first_dot + 1, config.identifier.find('.', first_dot + 1) - first_dot - 1),
              "velro");
    EXPECT_FALSE(config.publisher.has_value());
    EXPECT_EQ(config.frontend_dist, "../dist-stub");
    EXPECT_FALSE(config.dev_url.has_value());
    EXPECT_FALSE(config.before_build_command.has_value());
    EXPECT_FALSE(config.before_dev_command.has_value());
    EXPECT_TRUE(config.windows.empty());
    EXPECT_TRUE(config.with_global_script_api);
    EXPECT_EQ(context->page_api_script, framework::page_api_script());
    EXPECT_NE(context->page_api_script.find("__WEBVIEW_APP__"), std::string_view::npos);
    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_FALSE(config.tray_icon.has_value());
    EXPECT_EQ(config.pattern, framework::PagePattern::Direct);
    EXPECT_TRUE(config.bundle_settings.empty());
    EXPECT_TRUE(config.plugin_settings.empty());

    std::string_view const icons[] = { "32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico" };
    ASSERT_EQ(config.bundle_icons.size(), std::size(icons));
    for (std::size_t i = 0; i < std::size(icons); ++i) {
        SCOPED_TRACE(icons[i]);
        std::filesystem::path path = config.bundle_icons[i];
        EXPECT_TRUE(path.is_absolute());
        EXPECT_TRUE(config.bundle_icons[i].ends_with(fmt::format("desktop-icons/{}", icons[i])));
        // The icon paths are checked on disk, so this test needs the source tree's icon folder to
        // be present where it runs.
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
    }
}

TEST_F(AppContextTest, PermissionTableHasTheElevenManifests)
{
    // One expected manifest: its key, how many permissions it defines and how many its default set
    // names. A default_set of 0 means that the manifest has no default set at all, not an empty
    // one.
    struct Case {
        std::string_view key;
        std::size_t permissions;
        std::size_t default_set;
    };
    // The rows must stand in the order in which the table is walked, which is the byte order of
    // the keys: '_' sorts before 'c'. Permissions come in allow and deny pairs, so the shell's 20
    // commands make 40. "core" defines none itself and only groups the default sets of the nine
    // others.
    Case const cases[] = {
        { "__app-acl__", 40, 0 }, { "core", 0, 9 }, { "core:app", 30, 8 }, { "core:event", 8, 4 },
        { "core:image", 10, 5 }, { "core:menu", 44, 22 }, { "core:path", 16, 8 }, { "core:resources", 2, 1 },
        { "core:tray", 24, 12 }, { "core:webview", 36, 4 }, { "core:window", 156, 28 },
    };
    auto const& manifests = context->permissions.manifests;
    // Has to stop the test on a mismatch, because the loop below advances the manifest iterator
    // once per row and would run past the end of a shorter table.
    ASSERT_EQ(manifests.size(), std::size(cases));
    auto manifest = manifests.begin();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(manifest->first, c.key);
        EXPECT_EQ(manifest->second.permissions.size(), c.permissions);
        if (c.default_set == 0) {
            EXPECT_FALSE(manifest->second.default_set.has_value());
        } else {
            ASSERT_TRUE(manifest->second.default_set.has_value());
            EXPECT_EQ(manifest->second.default_set->identifier, "default");
            EXPECT_EQ(manifest->second.default_set->description, "");
            EXPECT_EQ(manifest->second.default_set->permissions.size(), c.default_set);
        }
        EXPECT_TRUE(manifest->second.permission_sets.empty());
        EXPECT_FALSE(manifest->second.global_scope_schema.has_value());
        for (auto const& [identifier, permission] : manifest->second.permissions) {
            EXPECT_EQ(identifier, permission.identifier);
            EXPECT_FALSE(permission.description.has_value()) << identifier;
            EXPECT_FALSE(permission.scope.has_value()) << identifier;
            EXPECT_FALSE(permission.platforms.has_value()) << identifier;
            EXPECT_FALSE(permission.version.has_value()) << identifier;
        }
        ++manifest;
    }
    EXPECT_TRUE(context->permissions.has_app_manifest);
    // Compared as a list, so the order of the nine names counts as well as their presence.
    EXPECT_EQ(manifests.at("core").default_set->permissions,
              (std::vector<std::string> { "core:path:default", "core:event:default", "core:window:default",
                                          "core:webview:default", "core:app:default", "core:image:default",
                                          "core:resources:default", "core:menu:default", "core:tray:default" }));
}

TEST_F(AppContextTest, AppManifestHasAnAllowAndADenyPermissionPerCommand)
{
    auto const& permissions = context->permissions.manifests.at("__app-acl__").permissions;
    auto const& allow = permissions.at("allow-velro-signin-forget-here");
    EXPECT_EQ(allow.commands_allowed, std::vector<std::string> { "velro_signin_forget_here" });
    EXPECT_TRUE(allow.commands_denied.empty());
    auto const& deny = permissions.at("deny-velro-signin-forget-here");
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string> { "velro_signin_forget_here" });

    for (auto const& [identifier, permission] : permissions) {
        SCOPED_TRACE(identifier);
        // The prefix alone decides which list must hold the command. An identifier with neither
        // prefix is treated as a deny permission and then fails the comparison of names at the end
        // of the loop.
        bool is_allow = identifier.starts_with("allow-");
        auto const& commands = is_allow ? permission.commands_allowed : permission.commands_denied;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_TRUE((is_allow ? permission.commands_denied : permission.commands_allowed).empty());
        std::string expected = commands[0];
        // Identifiers are written with hyphens where commands have underscores:
        // velro_signin_forget_here belongs to allow-velro-signin-forget-here.
        std::replace(expected.begin(), expected.end(), '_', '-');
        EXPECT_EQ(identifier, (is_allow ? "allow-" : "deny-") + expected);
    }
}

// The commands pages may call: the shell's twenty and the framework's default ones, by service.
std::vector<std::string> expected_access_keys()
{
    std::vector<std::string> keys = {
        "tts_available", "tts_speak", "tts_stop", "velro_app_ready", "velro_gate_open", "velro_gate_show",
        "velro_open_app_window", "velro_open_window", "velro_signin_forget", "velro_signin_forget_here",
        "velro_signin_mint", "velro_signin_share", "velro_signin_state", "velro_update_begin",
        "velro_update_chunk", "velro_update_install", "velro_window_ctl", "zuvi_devtools",
        "zuvi_private_window", "zuvi_set_options",
    };
    std::pair<std::string_view, std::vector<std::string_view>> const services[] = {
        { "app", { "app_version", "bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "version" } },
        { "event", { "emit", "emit_to", "listen", "unlisten" } },
        { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
        { "menu", { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                    "set_checked", "set_enabled", "set_icon", "set_text", "text" } },
        { "path", { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory" } },
        { "resources", { "close" } },
        { "tray", { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                    "set_title", "set_tooltip", "set_visible" } },
        { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
        { "window", { "activity_name", "available_monitors", "current_monitor", "cursor_position",
                      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" } },
    };
    for (auto const& [service, commands] : services) {
        // Framework commands are keyed by service, as in "plugin:event|listen", while the shell's
        // own commands stand under their bare names.
        for (auto command : commands)
            keys.push_back(fmt::format("plugin:{}|{}", service, command));
    }
    // The caller compares this list element by element with the keys of the access table in their
    // iteration order, so it has to be sorted. The "plugin:" keys then come ahead of
    // "tts_available", although they were added last.
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST_F(AppContextTest, AccessTableHoldsFourEntriesForEachOfTheCommands)
{
    auto const& access = context->access;
    std::vector<std::string> keys;
    for (auto const& [key, entries] : access.allowed)
        keys.push_back(key);
    auto expected = expected_access_keys();
    // The shell's 20 commands plus 92 framework ones: 8 app, 4 event, 5 image, 22 menu, 8 path, 1
    // resources, 12 tray, 4 webview and 28 window. These are the sizes of the default sets in the
    // manifest test, so a change to one of those sets shows up in both.
    EXPECT_EQ(expected.size(), 112u);
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(access.denied.empty());
    EXPECT_TRUE(access.command_scopes.empty());
    EXPECT_TRUE(access.global_scopes.empty());

    std::string const remote_sources[] = {
        fmt::format("https://{}", settings::WEB_HOST),
        fmt::format("https://{}", settings::SECOND_SERVICE_HOST),
        fmt::format("https://*.{}", settings::PLATFORM_WEB_DOMAIN),
    };
    // Collects addresses, not pattern texts: two entries sharing one compiled pattern would count
    // once and make the total at the end too small.
    std::set<platform::UrlPattern const*> patterns;
    for (auto const& [key, entries] : access.allowed) {
        SCOPED_TRACE(key);
        // One entry for local pages, then one for each of the three remote URLs in the order the
        // capability lists them. The size is asserted because the first entry is read directly on
        // the next line.
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<framework::LocalPage>(entries[0].context));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto const& entry = entries[i];
            EXPECT_FALSE(entry.scope_id.has_value());
            EXPECT_TRUE(entry.webviews.empty());
            ASSERT_EQ(entry.windows.size(), 3u);
            EXPECT_EQ(entry.windows[0].source(), "main");
            EXPECT_EQ(entry.windows[1].source(), "velro-battle-*");
            EXPECT_EQ(entry.windows[2].source(), "private-*");
            // Entry 0 is the local one and has no URL to compare. The remote entries start at
            // index 1, hence the i - 1 into remote_sources.
            if (i == 0)
                continue;
            ASSERT_TRUE(std::holds_alternative<framework::RemotePages>(entry.context));
            auto const& remote = std::get<framework::RemotePages>(entry.context);
            EXPECT_EQ(remote.source, remote_sources[i - 1]);
            EXPECT_EQ(remote.pattern->source(), remote_sources[i - 1]);
            patterns.insert(remote.pattern.get());
        }
    }
    // Every entry compiled its own pattern.
    EXPECT_EQ(patterns.size(), 112u * 3);
}

// Makes the origin of a remote page. Even addresses outside the capability are passed as remote,
// so that a refusal comes from the URL patterns and not from the kind of page.
framework::PageOrigin page(std::string_view url)
{
    auto parsed = platform::url_parse(url);
    EXPECT_TRUE(parsed.has_value()) << url;
    return { framework::PageKind::Remote, *parsed };
}

TEST_F(AppContextTest, PermissionCheckAdmitsTheCapabilitysWindowsAndPages)
{
    // The patterns name only a scheme and a host, so this address with a path and a query shows
    // that neither keeps a page from matching.
    auto panel = fmt::format("https://{}/app/orvik-hub?standalone=1&sv=1.0.0.3", settings::WEB_HOST);
    auto domain = std::string(settings::PLATFORM_WEB_DOMAIN);
    struct Case {
        std::string command;
        std::string url;
        std::string_view window;
        bool allowed;
    };
    // Each refused row differs from an admitted one in one respect. Labels are case-sensitive and
    // match in full, so "MAIN" and "main-2" fail, while a star also matches nothing
    // ("velro-battle-") or text with blanks. Among the addresses, plain http, the bare platform
    // domain and a host that merely contains the domain fail. Among the commands, window|close and
    // window|set_size fail because the default set does not include them, and a changed case, a
    // trailing blank or a lost "plugin:" prefix makes an unknown command.
    Case const cases[] = {
        { "velro_window_ctl", panel, "main", true },
        { "tts_available", panel, "velro-game", false },
        { "velro_window_ctl", panel, "velro-game", false },
        { "velro_signin_state", panel, "velro-game", false },
        { "velro_window_ctl", panel, "velro-battle-", true },
        { "velro_window_ctl", panel, "velro-battle-7", true },
        { "velro_window_ctl", panel, "private-anything at all", true },
        { "velro_window_ctl", panel, "Private-room", false },
        { "velro_window_ctl", panel, "MAIN", false },
        { "velro_window_ctl", panel, "main-2", false },
        { "velro_window_ctl", fmt::format("http://{}/app/orvik-hub", settings::WEB_HOST), "main", false },
        { "velro_window_ctl", fmt::format("https://{}/", domain), "main", false },
        { "velro_window_ctl", fmt::format("https://a.b.{}/deep/path?x=1#top", domain), "main", true },
        { "velro_window_ctl", fmt::format("https://{}/", settings::SECOND_SERVICE_HOST), "main", true },
        { "velro_window_ctl", fmt::format("https://{}.other.example/", domain), "main", false },
        { "velro_window_ctl", "https://untrusted.example/", "main", false },
        { "plugin:window|inner_size", panel, "main", true },
        { "plugin:window|close", panel, "main", false },
        { "plugin:window|set_size", panel, "main", false },
        { "plugin:webview|internal_toggle_devtools", panel, "main", true },
        { "zuvi_devtools", panel, "main", true },
        { "VELRO_WINDOW_CTL", panel, "main", false },
        { "velro_window_ctl ", panel, "main", false },
        { "window|inner_size", panel, "main", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " from " << c.url << " in " << c.window);
        // The window's label is given for the web view too; the entries list no web view patterns,
        // so the window label decides.
        auto result = framework::check_command_access(context->access, c.command, page(c.url), c.window, c.window);
        EXPECT_EQ(result.has_value(), c.allowed);
        // The second condition keeps error() from being read when a command was admitted against
        // expectation; the line above has then already recorded the failure.
        if (!c.allowed && !result) {
            EXPECT_EQ(result.error(), fmt::format("Command {} not allowed by ACL", c.command));
        }
    }
}

// The framework's check on this context, as calls reach it: the Origin header's text, local or
// remote, and the labels of the calling window and its web view.
TEST_F(AppContextTest, FrameworkCheckRefusesEveryShellCommandOutsideTheCapability)
{
    // The check receives its own copy of the context through a shared pointer, so it does not
    // depend on the fixture's raw pointer. It answers nothing when a call is admitted and the
    // refusal text otherwise.
    auto check = framework::context_permission_check(std::make_shared<framework::Context const>(*context));
    auto panel = fmt::format("https://{}", settings::WEB_HOST);
    auto refused = [](std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); };
    auto keys = expected_access_keys();
    std::vector<std::string> shell_commands;
    // Only the shell's commands lack the "plugin:" prefix, so filtering it out leaves the twenty
    // that the assertion below expects.
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(shell_commands),
                 [](auto const& key) { return !key.starts_with("plugin:"); });
    ASSERT_EQ(shell_commands.size(), 20u);
    for (auto const& command : shell_commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(check(command, { panel, false, "main", "main" }), std::nullopt);
        EXPECT_EQ(check(command, { "app://localhost", true, "main", "main" }), std::nullopt);
        // The same page and command are refused once the window label lies outside the capability:
        // both the page and the window have to match.
        EXPECT_EQ(check(command, { panel, false, "velro-game", "velro-game" }), refused(command));
        // The offline page has an opaque origin.
        EXPECT_EQ(check(command, { "null", false, "main", "main" }), refused(command));
    }

    struct Case {
        std::string command;
        framework::InvokeSource source;
        bool allowed;
    };
    // The row with port 8443 is refused because a pattern without a port admits only the scheme's
    // default one. The "private-room" row shows that framework commands follow the same window
    // labels as the shell's own.
    Case const cases[] = {
        { "plugin:window|inner_size", { panel, false, "main", "main" }, true },
        { "plugin:window|close", { panel, false, "main", "main" }, false },
        { "plugin:app|version", { panel, false, "private-room", "private-room" }, true },
        { "plugin:app|version", { panel, false, "velro-game", "velro-game" }, false },
        { "Velro_window_ctl", { panel, false, "main", "main" }, false },
        { "tts_available", { fmt::format("http://{}", settings::WEB_HOST), false, "main", "main" }, false },
        { "tts_available", { fmt::format("https://{}:8443", settings::WEB_HOST), false, "main", "main" }, false },
        // The channel command is never refused.
        { "plugin:__channel__|fetch", { "null", false, "velro-game", "velro-game" }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " from " << c.source.origin << " in " << c.source.window_label);
        EXPECT_EQ(check(c.command, c.source), c.allowed ? std::nullopt : std::optional(refused(c.command)));
    }
}

TEST_F(AppContextTest, PlaceholderPagePassesThroughTheLocalEntryOnly)
{
    auto address = platform::url_parse("app://localhost/index.html");
    ASSERT_TRUE(address.has_value());
    framework::PageOrigin local { framework::PageKind::Local, *address };
    auto result = framework::check_command_access(context->access, "velro_app_ready", local, "main", "main");
    ASSERT_TRUE(result.has_value()) << result.error();
    // A local page matches the local entry alone; the three remote entries contribute nothing,
    // although one of the four would be enough to admit the call.
    ASSERT_EQ(result->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<framework::LocalPage>(result->front().context));

    // Being local does not lift the limit on windows: the same page is refused in a window whose
    // label the capability does not name.
    auto elsewhere = framework::check_command_access(context->access, "velro_app_ready", local, "velro-game", "velro-game");
    EXPECT_FALSE(elsewhere.has_value());

    // A panel page matches the pattern of its host and the domain-wide one.
    auto panel = framework::check_command_access(context->access, "velro_app_ready",
                                                 page(fmt::format("https://{}/", settings::WEB_HOST)), "main", "main");
    ASSERT_TRUE(panel.has_value());
    // Holds as long as WEB_HOST lies below PLATFORM_WEB_DOMAIN. A host elsewhere would match its
    // own pattern only and give one entry.
    EXPECT_EQ(panel->size(), 2u);
}

TEST_F(AppContextTest, PackageInformation)
{
    auto const& package = context->package;
    EXPECT_EQ(package.name, "Velro-orvik-hub");
    EXPECT_EQ(package.name, *context->config.product_name);
    EXPECT_EQ(package.version, (framework::SemanticVersion { 1, 0, 0, "", "" }));
    EXPECT_FALSE(package.version.is_pre_release());
    EXPECT_EQ(package.authors, "Velro");
    EXPECT_EQ(package.description, "Velro desktop standalone \xE2\x80\x94 orvik-hub");
    // Counts bytes. The dash takes three bytes in UTF-8, so the 36 characters checked below occupy
    // 38.
    EXPECT_EQ(package.description.size(), 38u);
    // Counts characters by skipping UTF-8 continuation bytes, whose two top bits are 10.
    auto characters = std::count_if(package.description.begin(), package.description.end(),
                                    [](unsigned char c) { return (c & 0xC0) != 0x80; });
    EXPECT_EQ(characters, 36);
    EXPECT_EQ(package.package_name, "velro_orvik_hub");
}

TEST_F(AppContextTest, PlaceholderPageDecompressesAfreshToTheSameBytes)
{
    auto const& assets = context->assets;
    auto expected = read_source_file("dist-stub/index.html");
    auto first = assets.get("/index.html");
    auto second = assets.get("/index.html");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(*second, expected);
    // Both results are still alive here, so different addresses prove that each call filled a
    // buffer of its own.
    EXPECT_NE(first->data(), second->data());

    // The doctype, a comment of six lines of prose indented by two blanks, an empty document;
    // every line ends with a line feed.
    std::string page(first->begin(), first->end());
    // The loop below relies on this. Without a final line feed the last find would return npos,
    // end + 1 would wrap to 0, and the loop would start over without end.
    ASSERT_TRUE(page.ends_with('\n'));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < page.size();) {
        auto end = page.find('\n', start);
        lines.push_back(page.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "<!doctype html>");
    EXPECT_EQ(lines[1], "<!--");
    for (std::size_t i = 2; i < 8; ++i) {
        SCOPED_TRACE(lines[i]);
        // Exactly two blanks of indentation: the third character must exist and must not be
        // another blank.
        EXPECT_TRUE(lines[i].starts_with("  ") && lines[i].size() > 2 && lines[i][2] != ' ');
    }
    EXPECT_EQ(lines[8], "-->");
    EXPECT_EQ(lines[9], "<html><body></body></html>");

    ASSERT_EQ(assets.entries().size(), 1u);
    EXPECT_EQ(assets.entries().begin()->first, "/index.html");
    // The table holds the page in its compressed form, so its stored size has to be below that of
    // the source file.
    EXPECT_LT(assets.entries().begin()->second.size(), expected.size());
    EXPECT_TRUE(assets.csp_hashes("/index.html").empty());

    // Keys are matched exactly. No slash is added or dropped, letter case counts, and a folder
    // does not stand for its index page.
    for (std::string_view key : { "/", "/index.htm", "/INDEX.HTML", "/Index.html", "index.html", "/index.html/",
             "//index.html", "" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(assets.get(key).has_value());
    }
}

// Damaged streams must give no value, not a partial page. One copy lacks its last byte and one has
// a byte too many, so the stream has to end exactly where the data does; the others are not Brotli
// output of the page at all.
TEST(EmbeddedAssets, MalformedOrTruncatedStreamsAnswerNothing)
{
    auto stored = embedded::bytes_of(embedded::placeholder_page_brotli());
    std::vector<std::uint8_t> truncated(stored.begin(), stored.end() - 1);
    std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage(64, 0xFF);
    std::vector<std::uint8_t> empty;
    framework::EmbeddedAssets assets({ { "/truncated", truncated }, { "/trailing", trailing },
                                       { "/garbage", garbage }, { "/empty", empty } },
                                     {}, {});
    for (std::string_view key : { "/truncated", "/trailing", "/garbage", "/empty" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(assets.get(key).has_value());
    }
}

TEST(IconFile, HoldsTheSevenImagesAtTheirSizes)
{
    auto icon = read_source_file("desktop-icons/icon.ico");
    auto embedded_icon = embedded::bytes_of(embedded::icon_ico());
    // The form with four iterators also compares the lengths, so an embedded copy that was cut
    // short would fail.
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), embedded_icon.begin(), embedded_icon.end()));
    struct Image {
        std::uint32_t size;
        std::uint32_t bytes;
    };
    // Side length and stored size of each image, in directory order. The bitmap sizes follow from
    // the formula at the end of the loop; the 256 image is a PNG, whose size depends on its
    // compression.
    Image const images[] = { { 16, 1128 }, { 24, 2440 }, { 32, 4264 }, { 48, 9640 },
                             { 64, 16936 }, { 128, 67624 }, { 256, 29114 } };
    ASSERT_GE(icon.size(), 6u);
    // An icon file starts with three two-byte fields: a reserved zero, the type (1 for icons) and
    // the number of images. Directory entries of 16 bytes each follow.
    EXPECT_EQ(read_le(icon, 0, 2), 0u);
    EXPECT_EQ(read_le(icon, 2, 2), 1u);
    ASSERT_EQ(read_le(icon, 4, 2), std::size(images));
    // The first image starts right after the directory, at 6 + 16 * 7 = 118. Each further one must
    // start where the previous ended, so gaps, overlaps and reordering all fail.
    std::size_t next_offset = 6 + 16 * std::size(images);
    for (std::size_t i = 0; i < std::size(images); ++i) {
        auto const& image = images[i];
        SCOPED_TRACE(image.size);
        std::size_t entry = 6 + 16 * i;
        // Width and height have one byte each in the directory, so 256 is stored as 0, which is
        // what the remainder gives.
        EXPECT_EQ(icon[entry], image.size % 256);
        EXPECT_EQ(icon[entry + 1], image.size % 256);
        EXPECT_EQ(read_le(icon, entry + 4, 2), 1u);
        EXPECT_EQ(read_le(icon, entry + 6, 2), 32u);
        EXPECT_EQ(read_le(icon, entry + 8, 4), image.bytes);
        std::size_t offset = read_le(icon, entry + 12, 4);
        EXPECT_EQ(offset, next_offset);
        next_offset = offset + image.bytes;
        if (image.size == 256) {
            std::uint8_t const signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
            EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), icon.begin() + offset));
            // The first chunk's name follows the 8 signature bytes and the chunk's 4 length bytes,
            // hence offset 12.
            EXPECT_EQ(std::string(icon.begin() + offset + 12, icon.begin() + offset + 16), "IHDR");
            // PNG stores its numbers with the highest byte first, unlike the icon directory, so
            // read_le cannot serve here.
            auto be32 = [&](std::size_t at) {
                return std::uint32_t(icon[at]) << 24 | std::uint32_t(icon[at + 1]) << 16
                    | std::uint32_t(icon[at + 2]) << 8 | icon[at + 3];
            };
            EXPECT_EQ(be32(offset + 16), 256u);
            EXPECT_EQ(be32(offset + 20), 256u);
            // Bit depth 8 and colour type 6, which is red, green, blue and alpha.
            EXPECT_EQ(icon[offset + 24], 8);
            EXPECT_EQ(icon[offset + 25], 6);
        } else {
            // Header, 32-bit pixels, then a 1-bit mask with rows padded to four bytes.
            EXPECT_EQ(read_le(icon, offset, 4), 40u);
            EXPECT_EQ(read_le(icon, offset + 4, 4), image.size);
            // The header of an icon bitmap gives twice the height, since it counts the rows of the
            // mask as well as those of the pixels.
            EXPECT_EQ(read_le(icon, offset + 8, 4), image.size * 2);
            EXPECT_EQ(read_le(icon, offset + 14, 2), 32u);
            EXPECT_EQ(read_le(icon, offset + 16, 4), 0u);
            // For 48 pixels a mask row needs (48 + 31) / 32 = 2 groups of four bytes, so the size
            // is 40 + 48 * 48 * 4 + 2 * 4 * 48 = 9640.
            EXPECT_EQ(image.bytes, 40 + image.size * image.size * 4 + (image.size + 31) / 32 * 4 * image.size);
        }
    }
    // The last image ends with the file: nothing trails behind it.
    EXPECT_EQ(next_offset, icon.size());
}

TEST_F(AppContextTest, DefaultWindowIconIsTheIconsSmallestImageTopDownInRgba)
{
    auto const& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    ASSERT_EQ(icon.rgba.size(), 1024u);

    auto file = read_source_file("desktop-icons/icon.ico");
    // The first directory entry starts at 6 and keeps its image offset 12 bytes in. Adding the 40
    // bytes of the bitmap header gives the first pixel, here 118 + 40 = 158.
    std::size_t bitmap = read_le(file, 6 + 12, 4) + 40;
    for (std::size_t row = 0; row < 16; ++row) {
        for (std::size_t column = 0; column < 16; ++column) {
            // Stored rows run from the bottom up, so shown row 0 comes from stored row 15, at 15 *
            // 16 * 4 = 960 bytes into the pixels.
            std::size_t stored = bitmap + ((15 - row) * 16 + column) * 4;
            std::size_t shown = (row * 16 + column) * 4;
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            // The file keeps blue, green, red, alpha, so red and blue change places and the other
            // two stay.
            EXPECT_EQ(icon.rgba[shown], file[stored + 2]);
            EXPECT_EQ(icon.rgba[shown + 1], file[stored + 1]);
            EXPECT_EQ(icon.rgba[shown + 2], file[stored]);
            EXPECT_EQ(icon.rgba[shown + 3], file[stored + 3]);
        }
    }
    // The artwork is not uniform: a transparent corner and an opaque centre.
    EXPECT_EQ(icon.rgba[3], 0);
    EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 255);
}

TEST(IconFileImage, RefusesBrokenFiles)
{
    auto icon = read_source_file("desktop-icons/icon.ico");
    // 20 bytes end inside the first directory entry, which would need 6 + 16 = 22.
    std::vector<std::uint8_t> short_directory(icon.begin(), icon.begin() + 20);
    // 200 bytes hold the whole directory of 118, but the first image would run to 118 + 1128 =
    // 1246.
    std::vector<std::uint8_t> missing_image(icon.begin(), icon.begin() + 200);
    std::vector<std::uint8_t> const empty;
    std::vector<std::uint8_t> not_an_icon(icon.begin(), icon.end());
    // Changes the low byte of the type field from 1, an icon, to 2, a cursor; the rest of the file
    // stays valid.
    not_an_icon[2] = 2;
    struct Case {
        std::string_view name;
        // A reference, so each row needs a named vector that outlives the table; this is why the
        // empty file is a variable too.
        std::vector<std::uint8_t> const& file;
        std::uint32_t size;
    };
    // The last two rows use the intact file: no image has size 20, and the 256 one exists but is a
    // PNG, which the function does not accept.
    Case const cases[] = {
        { "empty", empty, 16 }, { "short directory", short_directory, 16 }, { "image outside", missing_image, 16 },
        { "cursor type", not_an_icon, 16 }, { "no such size", icon, 20 }, { "png image", icon, 256 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(icon_file_image(c.file, c.size).has_value());
    }
    // The counterpart to the refusals: the intact file with a bitmap size succeeds, so the rows
    // above fail for their own defect and not for the file as such.
    EXPECT_TRUE(icon_file_image(icon, 128).has_value());
}

} // namespace
} // namespace velro
