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
            std::string id = fmt::format("allow-{}", command);
            manifest.permissions[id] = Permission { id, { command }, {}, {}, {}, {}, {} };
        }
        context->permissions.manifests = core_manifests();
        context->permissions.manifests[std::string(APP_MANIFEST_KEY)] = std::move(manifest);
        context->permissions.has_app_manifest = true;
        Capability capability;
        capability.identifier = "default";
        capability.windows = { "primary", "extra-*" };
        capability.local = true;
        capability.remote_urls = { "https://app.example.test", "https://*.example.test" };
        capability.permissions = { "core:default", "allow-open_thing", "allow-ping" };
        Capability const capabilities[] = { capability };
        auto access = resolve_access_table(capabilities, context->permissions);
        EXPECT_TRUE(access) << access.error();
        context->access = std::move(*access);
        check = context_permission_check(context);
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
        auto refusal = check(c.command, InvokeSource { c.origin, c.local, c.window, c.window });
        if (c.allowed)
            EXPECT_EQ(refusal, std::nullopt);
        else
            EXPECT_EQ(refusal, fmt::format("Command {} not allowed by ACL", c.command));
    }
}

TEST(CoreServices, EveryCommandThatCoreDefaultGrantsHasAService)
{
    PermissionTable permissions { core_manifests(), false };
    Capability capability { "all", { "*" }, {}, true, {}, { "core:default" } };
    Capability const capabilities[] = { capability };
    auto access = resolve_access_table(capabilities, permissions);
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->allowed.size(), 92u);
    for (auto const& [command, entries] : access->allowed)
        EXPECT_TRUE(core_service_exists(command)) << command;
    EXPECT_FALSE(core_service_exists("plugin:window|close"));
}

TEST_F(PermissionRouting, ApplicationCommandsPassUncheckedWithoutAnApplicationManifest)
{
    auto unchecked = context_permission_check(unchecked_context);
    InvokeSource stranger { "https://other.test", false, "guest", "guest" };
    EXPECT_EQ(unchecked("ping", stranger), std::nullopt);
    EXPECT_EQ(unchecked("anything", stranger), std::nullopt);
    EXPECT_EQ(unchecked("plugin:app|name", stranger), "Command plugin:app|name not allowed by ACL");
}

} // namespace
} // namespace framework
