/*
 * Sends calls through route_invoke and looks at the answers that come back. The fixture's handler
 * records each command it sees, so a test can tell whether a call reached the application or was
 * settled before it. Each test routes through a helper that gathers the answers in a list, where a
 * missing or second one would show.
 */
#include "framework/app_state.hpp"
#include "framework/ipc.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace framework {
namespace {

// The road of a call after the key check: permission, then the framework's services or the
// application's handler, with exactly one answer.
class Routing : public ::testing::Test {
protected:
    Routing()
        : app(std::make_shared<AppState>())
    {
        app.state().settings.name = "Sample";
        // The return value says whether the handler took the call: false leads to the not found
        // error, while true without a response, as for silent, leads to an error of its own.
        app.state().invoke_handler = [this](Invoke& call) {
            handled.push_back(call.command);
            if (call.command == "echo") {
                // The body is a variant with JSON at index 0; any other kind is answered with a
                // fixed word.
                ipc_respond(call, Json(call.body.index() == 0 ? std::get<Json>(call.body) : Json("bytes")));
                return true;
            }
            if (call.command == "silent")
                return true; // takes the call and forgets it
            return false;
        };
    }

    std::vector<InvokeResult> route(std::string command, InvokeSource const& source = {}, Json arguments = Json::object())
    {
        std::vector<InvokeResult> answers;
        // The responder writes into a local list by reference, so the answer must arrive before
        // this function returns; a handler that responds later from another thread would not fit
        // this helper. The command is copied because the responder needs it as well.
        Invoke call { command, app, std::nullopt, std::move(arguments),
            InvokeResponder([&](InvokeResult r) { answers.push_back(std::move(r)); }, command) };
        route_invoke(app, std::move(call), source);
        return answers;
    }

    App app;
    std::vector<std::string> handled;
};

TEST_F(Routing, RefusedCallsNeverReachTheHandler)
{
    // A stand-alone rule takes the place of the access table, so these tests depend on the routing
    // and not on manifests.
    app.state().settings.permission_check = [](std::string_view command, InvokeSource const& source) -> std::optional<std::string> {
        if (source.window_label == "primary" && command != "echo_denied")
            return std::nullopt;
        return fmt::format("Command {} not allowed by ACL", command);
    };
    auto refused = route("echo", { "https://other.example", false, "guest", "guest" });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error(), "Command echo not allowed by ACL");
    auto core_refused = route("plugin:app|name", { "https://other.example", false, "guest", "guest" });
    EXPECT_EQ(core_refused.at(0).error(), "Command plugin:app|name not allowed by ACL");
    // Checked before the allowed call below, which adds its own entry to the record.
    EXPECT_TRUE(handled.empty());

    auto allowed = route("echo", { "https://app.example", false, "primary", "primary" }, Json { { "a", 1 } });
    EXPECT_EQ(allowed.at(0).value(), (Json { { "a", 1 } }));
    EXPECT_EQ(handled, std::vector<std::string> { "echo" });
}

TEST_F(Routing, PluginNamesGoToTheFrameworkOtherNamesToTheHandler)
{
    EXPECT_EQ(route("plugin:app|name").at(0).value(), Json("Sample"));
    EXPECT_EQ(route("plugin:path|basename", {}, Json { { "path", "/a/b.txt" } }).at(0).value(), Json("b.txt"));
    // A known service that is absent and an unknown command of a present service give different
    // errors.
    EXPECT_EQ(route("plugin:menu|new").at(0).error(), "plugin:menu|new: the menu service is not available in this application");
    EXPECT_EQ(route("plugin:window|nonsense").at(0).error(), "Command plugin:window|nonsense not found");
    // Failed plugin calls must not fall through to the application's handler either.
    EXPECT_TRUE(handled.empty());
}

TEST_F(Routing, EveryCallIsAnsweredExactlyOnce)
{
    auto unknown = route("unserved");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].error(), "Command unserved not found");
    auto forgotten = route("silent");
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten[0].error(), "command silent ended without an answer");
    EXPECT_EQ(route("echo").size(), 1u);
}

} // namespace
} // namespace framework
