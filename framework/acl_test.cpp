/*
 * Resolves small capabilities against a fixture permission table, then checks calls against the
 * resulting access table, comparing entries and exact error texts. Most tests go through
 * resolve(), which wraps a list of permission identifiers in one fixed capability, and pass its
 * table on with an origin parsed by remote(). That capability admits local pages and one remote
 * URL, so a granted command carries two entries, of which a single call can match one. The tests
 * share no state and may run in any order.
 */
#include "framework/acl.hpp"

#include <gtest/gtest.h>

namespace framework {
namespace {

// A small table: a "core:clock" service with a default set, and an application manifest.
PermissionTable fixture_table()
{
    PermissionTable table;
    Manifest clock;
    for (auto command : { "now", "set_time", "time_zone" })
        add_allow_deny_permissions(clock, command);
    clock.default_set = PermissionSet { "default", "", { "allow-now", "allow-time-zone" } };
    // A bare name such as "default" is looked up in the set's own manifest, while the second
    // member carries a full manifest key. Together they reach all three commands: now and
    // time_zone through the default set, set_time directly.
    clock.permission_sets.emplace("everything",
                                  PermissionSet { "everything", "", { "default", "core:clock:allow-set-time" } });
    table.manifests.emplace("core:clock", std::move(clock));

    Manifest app;
    for (auto command : { "app_ping", "app_reset" })
        add_allow_deny_permissions(app, command);
    table.manifests.emplace(APP_MANIFEST_KEY, std::move(app));
    table.has_app_manifest = true;
    return table;
}

Capability fixture_capability(std::vector<std::string> permissions)
{
    // Filled by position, so the order must follow Capability's members. The identifier "test"
    // reappears at the start of the expected error texts.
    return { "test", { "main", "tool-*" }, { "side" }, true, { "https://example.com" }, std::move(permissions) };
}

platform::Result<AccessTable> resolve(std::vector<std::string> permissions)
{
    auto capability = fixture_capability(std::move(permissions));
    // The capability and the fixture table both end with this call, so the resolved table has to
    // own whatever it keeps of them.
    return resolve_access_table({ &capability, 1 }, fixture_table());
}

PageOrigin remote(std::string_view url)
{
    auto parsed = platform::url_parse(url);
    // EXPECT is used because gtest's ASSERT macros need a function returning void. Callers must
    // pass an address that parses.
    EXPECT_TRUE(parsed.has_value()) << url;
    return { PageKind::Remote, *parsed };
}

TEST(AllowDenyPermissions, OnePairPerCommandWithHyphenatedIdentifiers)
{
    Manifest manifest;
    add_allow_deny_permissions(manifest, "do_the_thing");
    ASSERT_EQ(manifest.permissions.size(), 2u);
    auto const& allow = manifest.permissions.at("allow-do-the-thing");
    // Only the identifier is hyphenated. The command keeps its underscores, since calls are
    // matched by that spelling.
    EXPECT_EQ(allow.commands_allowed, std::vector<std::string> { "do_the_thing" });
    EXPECT_TRUE(allow.commands_denied.empty());
    auto const& deny = manifest.permissions.at("deny-do-the-thing");
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string> { "do_the_thing" });
}

TEST(ResolveAccessTable, FollowsSetsAcrossManifestsAndKeysCommands)
{
    // The last permission is already reached through "everything", then "default", then
    // "allow-now", so the command now is granted twice.
    auto table = resolve({ "core:clock:everything", "allow-app-ping", "core:clock:allow-now" });
    ASSERT_TRUE(table.has_value()) << table.error();
    std::vector<std::string> keys;
    for (auto const& [key, entries] : table->allowed) {
        keys.push_back(key);
        // One entry for local pages, then one for the remote URL. The count holds for the
        // twice-granted command too, so a repeated permission must not add entries.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<LocalPage>(entries[0].context));
        ASSERT_TRUE(std::holds_alternative<RemotePages>(entries[1].context));
        EXPECT_EQ(std::get<RemotePages>(entries[1].context).source, "https://example.com");
        EXPECT_EQ(std::get<RemotePages>(entries[1].context).pattern->source(), "https://example.com");
    }
    // Map order is byte order: "app_ping" sorts before "plugin:", then now, set_time and
    // time_zone. The application's command keeps its bare name, while "core:clock" becomes
    // "plugin:clock|".
    EXPECT_EQ(keys, (std::vector<std::string> { "app_ping", "plugin:clock|now", "plugin:clock|set_time",
                                                "plugin:clock|time_zone" }));
    EXPECT_TRUE(table->denied.empty());
}

TEST(ResolveAccessTable, ReportsUnknownReferences)
{
    struct Case {
        std::string permission;
        std::string error;
    };
    // The text before the last colon names the manifest. "core:nothing" is no manifest at all,
    // whereas "core:clock" exists but lacks the identifier, hence the two wordings. Names without
    // a colon are sought in the application's manifest.
    Case const cases[] = {
        { "core:nothing:default", "capability test: permission core:nothing:default names an unknown manifest" },
        { "core:clock:allow-sleep", "capability test: permission core:clock:allow-sleep not found" },
        { "allow-app-launch", "capability test: permission allow-app-launch not found" },
        // The application's manifest has no default set.
        { "default", "capability test: permission default not found" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.permission);
        auto table = resolve({ c.permission });
        ASSERT_FALSE(table.has_value());
        EXPECT_EQ(table.error(), c.error);
    }
}

TEST(ResolveAccessTable, ReportsPatternsThatDoNotCompile)
{
    auto capability = fixture_capability({ "allow-app-ping" });
    // The permission itself resolves, so the error can only come from the URL pattern.
    capability.remote_urls = { "not a pattern" };
    EXPECT_FALSE(resolve_access_table({ &capability, 1 }, fixture_table()).has_value());
}

TEST(CheckCommandAccess, DeniedCommandsAreRefusedWhateverIsAllowed)
{
    auto table = resolve({ "allow-app-ping", "deny-app-ping" });
    ASSERT_TRUE(table.has_value()) << table.error();
    // The origin and the label "main" both match the capability, so the denial alone causes the
    // refusal.
    auto result = check_command_access(*table, "app_ping", remote("https://example.com/"), "main", "main");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command app_ping not allowed by ACL");
}

TEST(CheckCommandAccess, AWebViewLabelOrAWindowLabelSuffices)
{
    auto table = resolve({ "allow-app-ping" });
    ASSERT_TRUE(table.has_value()) << table.error();
    // The path and query show that a pattern naming only scheme and host admits any page there.
    auto origin = remote("https://example.com/page?q=1");
    struct Case {
        std::string_view window;
        std::string_view webview;
        bool allowed;
    };
    // "tool-" passes because the star in "tool-*" also matches nothing. The last row swaps two
    // known labels and is refused: window patterns are tried on the window label only, web-view
    // patterns on the web-view label only.
    Case const cases[] = {
        { "main", "other", true }, { "other", "side", true }, { "tool-", "x", true },
        { "other", "other", false }, { "side", "main", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " / " << c.webview);
        auto result = check_command_access(*table, "app_ping", origin, c.window, c.webview);
        EXPECT_EQ(result.has_value(), c.allowed);
        if (result) {
            // The entry for local pages is filtered out, which leaves the remote one.
            EXPECT_EQ(result->size(), 1u);
        }
    }
}

TEST(CheckCommandAccess, LocalEntriesAdmitOnlyLocalPages)
{
    auto table = resolve({ "allow-app-ping" });
    ASSERT_TRUE(table.has_value()) << table.error();
    // Both calls below use this same address, so only the page kind can make their results differ.
    auto local_url = platform::url_parse("https://example.com/index.html");
    ASSERT_TRUE(local_url.has_value());

    auto local = check_command_access(*table, "app_ping", { PageKind::Local, *local_url }, "main", "main");
    ASSERT_TRUE(local.has_value());
    ASSERT_EQ(local->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<LocalPage>(local->front().context));

    auto remote_page = check_command_access(*table, "app_ping", { PageKind::Remote, *local_url }, "main", "main");
    ASSERT_TRUE(remote_page.has_value());
    ASSERT_EQ(remote_page->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RemotePages>(remote_page->front().context));
}

TEST(CheckCommandAccess, ChannelFetchIsNeverRefused)
{
    AccessTable empty;
    // Nothing is allowed in this table and neither origin nor labels are known to it, yet the call
    // passes.
    EXPECT_TRUE(check_command_access(empty, CHANNEL_FETCH_COMMAND, remote("https://other.example/"), "x", "x"));
    auto table = fixture_table();
    EXPECT_FALSE(command_is_checked(table, CHANNEL_FETCH_COMMAND));
    EXPECT_TRUE(command_is_checked(table, "plugin:clock|now"));
    EXPECT_TRUE(command_is_checked(table, "app_ping"));
    // The application's manifest stays in the table; clearing the flag alone exempts its commands,
    // while "plugin:" commands remain checked.
    table.has_app_manifest = false;
    EXPECT_FALSE(command_is_checked(table, "app_ping"));
    EXPECT_TRUE(command_is_checked(table, "plugin:clock|now"));
}

} // namespace
} // namespace framework
