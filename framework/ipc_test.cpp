/*
 * Checks the argument readers and the responder on calls built by hand, with no page or window
 * behind them. A helper wraps a command and a body into a call with fresh application state, and
 * the tests compare values or whole rejection texts. Those texts reach the page, so their wording
 * is part of what is fixed here. The last test watches the responder through a sink that records
 * its answers.
 */
#include "framework/app_state.hpp"
#include "framework/ipc.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace framework {
namespace {

// New state on each call: what one test registers cannot be found by another.
App test_app()
{
    return App(std::make_shared<AppState>());
}

// The default responder has no sink, so dropping the finished call answers nobody. The missing
// window is what the calling-window reader is tested against.
Invoke call_with(std::string command, InvokeBody body)
{
    return Invoke { std::move(command), test_app(), std::nullopt, std::move(body), InvokeResponder() };
}

TEST(IpcArguments, RequiredStringTexts)
{
    struct Case {
        char const* arguments;
        char const* expected; // the value, or the whole rejection text
        bool ok;
    };
    // The rows separate absent from wrong. {}, a key in another case and an array all lack the
    // member and give "missing required key", while an explicit null is present and fails by type.
    // An empty string is a valid value.
    Case const cases[] = {
        { R"({"text":"hi"})", "hi", true },
        { R"({"text":""})", "", true },
        { R"({})", "invalid args `text` for command `speak`: command speak missing required key text", false },
        { R"({"Text":"hi"})", "invalid args `text` for command `speak`: command speak missing required key text", false },
        { R"([])", "invalid args `text` for command `speak`: command speak missing required key text", false },
        { R"({"text":null})", "invalid args `text` for command `speak`: invalid type: null, expected a string", false },
        { R"({"text":5})", "invalid args `text` for command `speak`: invalid type: integer `5`, expected a string", false },
        { R"({"text":true})", "invalid args `text` for command `speak`: invalid type: boolean `true`, expected a string", false },
        { R"({"text":[1]})", "invalid args `text` for command `speak`: invalid type: sequence, expected a string", false },
        { R"({"text":{}})", "invalid args `text` for command `speak`: invalid type: map, expected a string", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto call = call_with("speak", Json::parse(c.arguments));
        auto value = ipc_arg_string(call, "text");
        // Must stop the test on a mismatch: the next check reads the value or the error according
        // to c.ok, and only one of them exists.
        ASSERT_EQ(value.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *value : value.error(), c.expected);
    }
}

TEST(IpcArguments, OptionalReadersTreatAbsentAndNullAsNoValue)
{
    for (auto const* arguments : { R"({})", R"({"k":null})" }) {
        SCOPED_TRACE(arguments);
        auto call = call_with("c", Json::parse(arguments));
        // Two layers are checked: the outer result must be a success, and the optional inside it
        // must be empty.
        EXPECT_EQ(ipc_arg_optional_string(call, "k").value(), std::nullopt);
        EXPECT_EQ(ipc_arg_optional_u64(call, "k").value(), std::nullopt);
        EXPECT_EQ(ipc_arg_optional_f64(call, "k").value(), std::nullopt);
    }
}

TEST(IpcArguments, OptionalU64AcceptsOnlyNonNegativeIntegers)
{
    struct Case {
        char const* value;
        std::optional<std::uint64_t> expected;
        char const* error;
    };
    // 18446744073709551615 is 2^64 - 1, the largest value that fits. -3 has the right type but a
    // wrong value, hence "invalid value". 1e3 is a whole number, yet its exponent makes the parser
    // store a double, so it is refused by type and shown as 1000.
    Case const cases[] = {
        { "0", 0, nullptr },
        { "18446744073709551615", 18446744073709551615ull, nullptr },
        { "-3", std::nullopt, "invalid args `total` for command `begin`: invalid value: integer `-3`, expected a non-negative integer" },
        { "1.5", std::nullopt, "invalid args `total` for command `begin`: invalid type: floating point `1.5`, expected a non-negative integer" },
        { "1e3", std::nullopt, "invalid args `total` for command `begin`: invalid type: floating point `1000`, expected a non-negative integer" },
        { "\"7\"", std::nullopt, "invalid args `total` for command `begin`: invalid type: string \"7\", expected a non-negative integer" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        // Splices the literal in as written, for example {"total":1e3}, so that the parser chooses
        // the number type as it would for a real body.
        auto call = call_with("begin", Json::parse(std::string(R"({"total":)") + c.value + "}"));
        auto value = ipc_arg_optional_u64(call, "total");
        // A null error marks a row that must succeed; expected is then compared as an optional
        // with the optional that was read.
        if (c.error) {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), c.error);
        } else {
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, c.expected);
        }
    }
}

TEST(IpcArguments, OptionalNumberAndString)
{
    // "h" is stored as an integer and must still be read as 3.0, while "bad" is a digit in quotes
    // and must not be converted.
    auto call = call_with("size", Json::parse(R"({"w":1000.5,"h":3,"s":"x","bad":"1"})"));
    EXPECT_EQ(ipc_arg_optional_f64(call, "w").value(), 1000.5);
    EXPECT_EQ(ipc_arg_optional_f64(call, "h").value(), 3.0);
    EXPECT_EQ(ipc_arg_optional_string(call, "s").value(), "x");
    EXPECT_EQ(ipc_arg_optional_f64(call, "bad").error(), "invalid args `bad` for command `size`: invalid type: string \"1\", expected a number");
    EXPECT_EQ(ipc_arg_optional_string(call, "w").error(), "invalid args `w` for command `size`: invalid type: floating point `1000.5`, expected a string");
}

TEST(IpcArguments, BytesPayloadRefusesEveryKeyedReader)
{
    auto call = call_with("upload", Bytes { 1, 2, 3 });
    // The optional readers must fail as well: a bytes payload is an error, not an absent key that
    // would give no value.
    auto const expected = "invalid args `data` for command `upload`: command upload expected a value for key data but the IPC call used a bytes payload";
    EXPECT_EQ(ipc_arg_string(call, "data").error(), expected);
    EXPECT_EQ(ipc_arg_optional_string(call, "data").error(), expected);
    EXPECT_EQ(ipc_arg_optional_u64(call, "data").error(), expected);
    EXPECT_EQ(ipc_arg_optional_f64(call, "data").error(), expected);
}

struct Slot {
    int value = 0;
};

TEST(IpcArguments, StateAndCallingWindow)
{
    auto call = call_with("update_begin", Json::object());
    // State is found by its type, and "slot" only fills the text. The same read therefore fails
    // before Slot is registered and succeeds after it, with nothing else changed.
    EXPECT_EQ(ipc_arg_state<Slot>(call, "slot").error(),
        "state not managed for field `slot` on command `update_begin`. You must call `.manage()` before using this command");
    EXPECT_TRUE(app_manage_state(call.app, Slot { 4 }));
    EXPECT_EQ(ipc_arg_state<Slot>(call, "slot").value()->value, 4);
    EXPECT_EQ(ipc_arg_calling_window(call).error(), "current webview is not a WebviewWindow");
    // Equal shared state shows that the returned handle refers to the call's own application, not
    // to a new one.
    EXPECT_EQ(ipc_arg_app_handle(call).shared_state(), call.app.shared_state());
}

TEST(InvokeResponder, AnswersOnceAndRejectsWhenDropped)
{
    // Declared outside the blocks because the sinks refer to it and can still run while the
    // responders are destroyed.
    std::vector<InvokeResult> answers;
    {
        InvokeResponder responder([&](InvokeResult r) { answers.push_back(std::move(r)); }, "c");
        responder.respond(Json(1));
        // The sink is already spent, so this answer is dropped, and so is the one the destructor
        // would otherwise send.
        responder.respond(Json(2));
    }
    {
        InvokeResponder responder([&](InvokeResult r) { answers.push_back(std::move(r)); }, "lost");
        // Only the new owner may reject the call at the end of the block. If the move left a sink
        // behind in the source, there would be three answers instead of two.
        InvokeResponder moved = std::move(responder);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].value(), Json(1));
    EXPECT_EQ(answers[1].error(), "command lost ended without an answer");
}

} // namespace
} // namespace framework
