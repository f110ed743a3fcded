/*
 * Checks who may call what, from capabilities resolved into an access table to the closure that
 * answers a refusal text, or nothing, for a command and its source. The fixture builds one context
 * with a check over it, and a copy that reports no application manifest. Tests ask the check
 * directly or place it in an AppState, where it also decides which documents receive events. The
 * rest covers the text of event messages and whether granted core commands have a service behind
 * them.
 */
#include "framework/acl.hpp"
#include "framework/app_state.hpp"
#include "framework/context.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace framework {
namespace {

// The permission check as calls meet it: the Origin header's text, local or remote, the labels.
class PermissionRouting : public ::testing::Test {
protected:
    PermissionRouting()
    {
        auto context = std::make_shared<Context>();
        Manifest manifest;
        for (auto const* command : { "open_thing", "ping" }) {
            // The ids become allow-open_thing and allow-ping, which the capability below lists by
            // the same text; the two have to match for the grants to take hold.
            std::string id = fmt::format("allow-{}", command);
            manifest.permissions[id] = Permission { id, { command }, {}, {}, {}, {}, {} };
        }
        context->permissions.manifests = core_manifests();
        context->permissions.manifests[std::string(APP_MANIFEST_KEY)] = std::move(manifest);
        context->permissions.has_app_manifest = true;
        Capability capability;
        capability.identifier = "default";
        // A star also matches nothing: extra- and extra-7 both fit the second pattern, while
        // Extra-7 does not because labels are compared with their case.
        capability.windows = { "primary", "extra-*" };
        capability.local = true;
        // The star needs at least one host label but may cover several: a.b.example.test fits, the
        // bare example.test does not. With no port in the pattern, an origin on port 8443 is
        // refused.
        capability.remote_urls = { "https://app.example.test", "https://*.example.test" };
        capability.permissions = { "core:default", "allow-open_thing", "allow-ping" };
        Capability const capabilities[] = { capability };
        auto access = resolve_access_table(capabilities, context->permissions);
        // A fatal ASSERT returns from the function it stands in, which a constructor does not
        // allow, so the resolver's error is reported through EXPECT.
        EXPECT_TRUE(access) << access.error();
        context->access = std::move(*access);
        check = context_permission_check(context);
        // Copied after the access table is filled, so both contexts hold the same grants; the flag
        // is cleared on the copy alone and the first check keeps its own setting.
        unchecked_context = std::make_shared<Context>(*context);
        unchecked_context->permissions.has_app_manifest = false;
    }

    PermissionCheck check;
    std::shared_ptr<Context> unchecked_context;
};

TEST_F(PermissionRouting, OriginsLabelsAndNames)
{
    struct Case {
        char const* command;
        char const* origin;
        bool local;
        char const* window;
        bool allowed;
    };
    Case const cases[] = {
        { "ping", "https://app.example.test", false, "primary", true },
        { "ping", "https://app.example.test:8443", false, "primary", false },
        { "ping", "http://app.example.test", false, "primary", false },
        { "ping", "https://example.test", false, "primary", false },
        { "ping", "https://a.b.example.test", false, "primary", true },
        { "ping", "https://APP.example.test", false, "primary", true },
        { "ping", "https://other.test", false, "primary", false },
        { "ping", "null", false, "primary", false },
        { "ping", "", false, "primary", false },
        { "ping", "app://localhost", true, "primary", true },
        { "ping", "app://localhost", true, "guest", false },
        { "ping", "https://app.example.test", false, "extra-", true },
        { "ping", "https://app.example.test", false, "extra-7", true },
        { "ping", "https://app.example.test", false, "Extra-7", false },
        { "ping", "https://app.example.test", false, "PRIMARY", false },
        { "PING", "https://app.example.test", false, "primary", false },
        { "ping ", "https://app.example.test", false, "primary", false },
        { "unknown", "https://app.example.test", false, "primary", false },
        { "plugin:window|inner_size", "https://app.example.test", false, "primary", true },
        { "plugin:window|close", "https://app.example.test", false, "primary", false },
        { "plugin:event|listen", "app://localhost", true, "primary", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} from {} in {}", c.command, c.origin, c.window));
        // Both label fields get the same text, because a window and its web view share one label.
        auto refusal = check(c.command, InvokeSource { c.origin, c.local, c.window, c.window });
        if (c.allowed)
            EXPECT_EQ(refusal, std::nullopt);
        else
            EXPECT_EQ(refusal, fmt::format("Command {} not allowed by ACL", c.command));
    }
}

TEST_F(PermissionRouting, OverLongNamesGetAShortRefusal)
{
    // This origin matches no pattern, so the calls would be refused anyway; what is tested is
    // which refusal comes back. 1025 bytes is one past the limit, and the second name is 4194311
    // bytes with its prefix. The answer leaves the name out, and the trace prints its size alone.
    InvokeSource stranger { "https://other.test", false, "primary", "primary" };
    for (auto const& name : { std::string(1025, 'n'), "plugin:" + std::string(4 << 20, 'n') }) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(check(name, stranger), "the command name is longer than 1024 bytes");
    }
    // Unknown names keep their usual refusal, however often they come.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(check("nothing", stranger), "Command nothing not allowed by ACL");
}

TEST_F(PermissionRouting, EventsGoOnlyToDocumentsWhoseOriginMayListen)
{
    AppState state;
    state.settings.permission_check = check;
    struct Case {
        char const* window;
        char const* address;
        std::optional<std::string> origin;
    };
    Case const cases[] = {
        { "primary", "https://app.example.test/panel?x=1", "https://app.example.test" },
        { "extra-2", "https://a.example.test/", "https://a.example.test" },
        { "primary", "app://localhost/index.html", "app://localhost" },
        { "primary", "https://other.test/", std::nullopt },
        { "primary", "http://app.example.test/", std::nullopt },
        { "guest", "https://app.example.test/", std::nullopt },
        { "guest", "app://localhost/index.html", std::nullopt },
        { "primary", "app://localhost:8/index.html", std::nullopt },
        // The offline page and a window that has shown nothing yet.
        { "primary", "about:blank", std::nullopt },
        { "primary", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} in {}", c.address, c.window));
        EXPECT_EQ(event_recipient_origin(state, c.window, c.address), c.origin);
    }
    // Without the page API nothing in a page could take an event.
    state.settings.global_script_api = false;
    // Window and origin are those of the first row, so the cleared setting alone turns the answer
    // into none.
    EXPECT_EQ(event_recipient_origin(state, "primary", "https://app.example.test/"), std::nullopt);
}

TEST(EventMessage, PayloadsThatAreNotUtf8AreWrittenWithReplacements)
{
    // 0xFF can never occur in UTF-8 and 0xC3 opens a two-byte sequence that is cut off here. The
    // JSON library's dump throws on either by default; the message must carry U+FFFD (EF BF BD)
    // instead, also inside nested arrays. The plain json type sorts its keys, which puts list
    // before name.
    auto text = event_message("app://progress", nlohmann::json { { "name", "a\xFF" }, { "list", { "\xC3" } } });
    EXPECT_EQ(text, "{\"event\":\"app://progress\",\"payload\":{\"list\":[\"\xEF\xBF\xBD\"],\"name\":\"a\xEF\xBF\xBD\"}}");
    // The event name goes through the same replacement as the payload, and a null payload is still
    // written out.
    EXPECT_EQ(event_message("\xFE", nlohmann::json(nullptr)), "{\"event\":\"\xEF\xBF\xBD\",\"payload\":null}");
    // An ordered payload keeps its keys as inserted, through the same safe writer.
    text = event_message("app://progress", nlohmann::ordered_json { { "received", 5 }, { "total", 10 }, { "name", "\xFF" } });
    EXPECT_EQ(text, "{\"event\":\"app://progress\",\"payload\":{\"received\":5,\"total\":10,\"name\":\"\xEF\xBF\xBD\"}}");
}

TEST(CoreServices, EveryCommandThatCoreDefaultGrantsHasAService)
{
    // Only the core manifests take part, so every command in the resolved table comes from
    // core:default.
    PermissionTable permissions { core_manifests(), false };
    Capability capability { "all", { "*" }, {}, true, {}, { "core:default" } };
    Capability const capabilities[] = { capability };
    auto access = resolve_access_table(capabilities, permissions);
    ASSERT_TRUE(access) << access.error();
    // The exact count catches a grant that appears or vanishes unnoticed; a deliberate change to
    // the core default set has to change this number too.
    EXPECT_EQ(access->allowed.size(), 92u);
    for (auto const& [command, entries] : access->allowed)
        EXPECT_TRUE(core_service_exists(command)) << command;
    // A counterexample, so that a lookup answering yes to every name would fail.
    EXPECT_FALSE(core_service_exists("plugin:window|close"));
}

TEST_F(PermissionRouting, ApplicationCommandsPassUncheckedWithoutAnApplicationManifest)
{
    auto unchecked = context_permission_check(unchecked_context);
    // Neither the origin nor the label fits the capability, so a pass can come only from the
    // missing application manifest. Names starting with plugin: are still held to the access
    // table.
    InvokeSource stranger { "https://other.test", false, "guest", "guest" };
    EXPECT_EQ(unchecked("ping", stranger), std::nullopt);
    EXPECT_EQ(unchecked("anything", stranger), std::nullopt);
    EXPECT_EQ(unchecked("plugin:app|name", stranger), "Command plugin:app|name not allowed by ACL");
}

} // namespace
} // namespace framework
