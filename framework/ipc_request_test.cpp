/*
 * Checks the request reader and the answer writer directly, with requests built in memory. Most
 * tests walk a table in which a row holds an input and its exact outcome, so a changed refusal
 * text fails here as surely as a changed rule. Refusals, the bounds on names, accepted calls and
 * the encoding of answers are covered in turn, and the last part joins both halves: a name that is
 * not UTF-8 gets in, and a text carrying such bytes still goes out as JSON.
 */
#include "framework/ipc_request.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace framework {
namespace {

constexpr std::string_view KEY = "0123456789abcdef0123456789abcdef";

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

TEST(IpcRequest, MalformedRequestsAreRefusedWithAClearText)
{
    struct Case {
        char const* what;
        IpcRequest request;
        char const* error;
    };
    // Each row breaks one rule and keeps the earlier checks satisfied, so the text proves which
    // check refused it. The wrong key differs only in its last character and the short one in its
    // length, which covers both exits of the comparison. The oversized body is marked as raw
    // bytes, so no JSON error could stand in for the size refusal; 64 * 1024 * 1024 is the
    // 67108864 in its text.
    Case const cases[] = {
        { "GET", { "GET", "/echo", KEY, "application/json", bytes_of("{}") }, "ipc calls use POST, not GET" },
        { "no key", { "POST", "/echo", "", "application/json", bytes_of("{}") }, "the ipc call carries no invocation key" },
        { "wrong key", { "POST", "/echo", "0123456789abcdef0123456789abcdee", "application/json", bytes_of("{}") },
            "the ipc call carries a wrong invocation key" },
        { "short key", { "POST", "/echo", "0123", "application/json", bytes_of("{}") }, "the ipc call carries a wrong invocation key" },
        { "no command", { "POST", "/", KEY, "application/json", bytes_of("{}") }, "the ipc call names no command" },
        { "two segments", { "POST", "/a/b", KEY, "application/json", bytes_of("{}") }, "unknown ipc address: /a/b" },
        { "bad escape", { "POST", "/a%4", KEY, "application/json", bytes_of("{}") }, "unknown ipc address: /a%4" },
        { "not JSON", { "POST", "/echo", KEY, "application/json", bytes_of("{a:1}") }, "the arguments of command echo are not valid JSON" },
        { "empty JSON body", { "POST", "/echo", KEY, "", bytes_of("") }, "the arguments of command echo are not valid JSON" },
        { "too large", { "POST", "/echo", KEY, "application/octet-stream", Bytes(MAX_IPC_BODY_BYTES + 1) },
            "the ipc request body is larger than 67108864 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader takes the request by value and moves from its body; the const row is copied,
        // so the table stays intact.
        auto call = read_ipc_request(c.request, KEY);
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error(), c.error);
    }
}

TEST(IpcRequest, CommandNamesAreBoundedBeforeAnythingReadsThem)
{
    std::string const at_limit(MAX_COMMAND_NAME_BYTES, 'n');
    // Three characters for each name byte is the longest spelling of a name: 1024 bytes make 3072
    // characters, exactly what the length check before decoding still lets through.
    std::string escaped_at_limit;
    for (std::size_t i = 0; i < MAX_COMMAND_NAME_BYTES; ++i)
        escaped_at_limit += "%FF";
    struct Case {
        char const* what;
        std::string path;
        // The decoded length of an accepted name; no value means the path must be refused as too
        // long.
        std::optional<std::size_t> name_bytes;
    };
    // The two rows just over the limit fail at different points. 1025 plain characters are under
    // 3072, so they are decoded first and then refused; 3072 + 3 escaped ones are refused
    // undecoded. The last row also breaks the single-segment rule, so it shows that length is
    // judged first.
    Case const cases[] = {
        { "at the limit", "/" + at_limit, MAX_COMMAND_NAME_BYTES },
        { "at the limit, every byte escaped", "/" + escaped_at_limit, MAX_COMMAND_NAME_BYTES },
        { "one byte over", "/" + at_limit + "n", std::nullopt },
        { "one escaped byte over", "/" + escaped_at_limit + "%41", std::nullopt },
        { "ten megabytes", "/" + std::string(10 << 20, 'n'), std::nullopt },
        // Not echoed whole as an unknown address either.
        { "ten megabytes in two segments", "/a/" + std::string(10 << 20, 'n'), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto call = read_ipc_request({ "POST", c.path, KEY, "", bytes_of("{}") }, KEY);
        if (c.name_bytes) {
            ASSERT_TRUE(call) << call.error();
            EXPECT_EQ(call->command.size(), *c.name_bytes);
        } else {
            ASSERT_FALSE(call);
            EXPECT_EQ(call.error(), "the command name is longer than 1024 bytes");
        }
    }

    // A method is the page's choice too; the refusal shows only its start.
    auto method = read_ipc_request({ std::string(1 << 20, 'G'), "/echo", KEY, "", bytes_of("{}") }, KEY);
    // The megabyte method string lived only for the statement above; the error owns its text, so
    // reading it here is valid.
    ASSERT_FALSE(method);
    EXPECT_EQ(method.error(), "ipc calls use POST, not " + std::string(32, 'G') + "...");
}

TEST(IpcRequest, CommandAndArguments)
{
    // %3A and %7C decode to ":" and "|", so the name arrives in its plain form.
    auto json = read_ipc_request({ "POST", "/plugin%3Aapp%7Cname", KEY, "application/json", bytes_of(R"({"a":[1]})") }, KEY);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(json->command, "plugin:app|name");
    EXPECT_EQ(std::get<Json>(json->body), Json::parse(R"({"a":[1]})"));

    // The page API sends JSON as bytes with no Content-Type at all.
    auto untyped = read_ipc_request({ "POST", "/echo", KEY, "", bytes_of(R"({"i":1})") }, KEY);
    ASSERT_TRUE(untyped) << untyped.error();
    EXPECT_EQ(std::get<Json>(untyped->body), Json::parse(R"({"i":1})"));

    // 0 and 255 are not JSON, so success shows that the content type kept the body away from the
    // parser.
    auto raw = read_ipc_request({ "POST", "/upload", KEY, "application/octet-stream", Bytes { 0, 255 } }, KEY);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(std::get<Bytes>(raw->body), (Bytes { 0, 255 }));

    // The name is taken as sent: case and spaces are the permission check's to judge.
    auto spaced = read_ipc_request({ "POST", "/Echo%20", KEY, "application/json", bytes_of("{}") }, KEY);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->command, "Echo ");
}

TEST(IpcAnswer, EveryAnswerIsJsonWhateverBytesItCarries)
{
    struct Case {
        char const* what;
        InvokeResult result;
        std::string_view body;
    };
    Case const cases[] = {
        { "value", Json { { "a", 1 } }, R"({"a":1})" },
        { "null", ipc_result_null(), "null" },
        { "error text", platform::Error("boom"), R"("boom")" },
        { "refusal of a name that is not UTF-8", platform::Error("Command \xFF\xFE not allowed by ACL"),
            "\"Command \xEF\xBF\xBD\xEF\xBF\xBD not allowed by ACL\"" },
        { "value that is not UTF-8", Json("a\xC3"), "\"a\xEF\xBF\xBD\"" },
        { "text beyond ASCII", platform::Error("\xD9\x88"), "\"\xD9\x88\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto body = ipc_answer_body(c.result);
        EXPECT_EQ(body, c.body);
        // Parsing the body back guards the JSON form itself, apart from the expected text.
        EXPECT_FALSE(Json::parse(body, nullptr, false).is_discarded());
    }

    // A name a page percent-encoded from bytes that are not UTF-8 is read as those bytes.
    auto call = read_ipc_request({ "POST", "/%FF", KEY, "application/json", bytes_of("{}") }, KEY);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "\xFF");
}

} // namespace
} // namespace framework
