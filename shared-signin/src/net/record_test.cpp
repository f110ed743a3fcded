/*
 * Checks the record's rules, its JSON form and the credential's names without reading or writing a
 * stored secret. Most tests run a table of cases through SharedRecord::create or
 * parse_shared_record and compare the outcome with the expected one, naming the case in the
 * failure trace. The expected texts are written out in full, since other apps depend on the exact
 * form.
 */
#include "shared-signin/src/net/record.hpp"

#include "shared-signin/src/net/device.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using shared_signin::parse_shared_record;
using shared_signin::SharedRecord;

namespace {

std::string const TOKEN = "abcdefghijklmnop"; // 16 bytes

} // namespace

TEST(SharedRecord, CreateChecksBothTexts)
{
    struct Case {
        std::string user_id;
        std::string refresh_token;
        bool accepted;
    };
    // The lengths sit on both sides of each limit: 64 and 65 for the user id, 15, 16 and 4096,
    // 4097 for the token. "\xC3\xBC" is a single letter in UTF-8, refused because the rules work
    // on bytes and neither byte is ASCII. The user id refuses '.', which the token allows.
    Case const cases[] = {
        { "u", TOKEN, true },
        { std::string(64, 'a'), TOKEN, true },
        { std::string(65, 'a'), TOKEN, false },
        { "", TOKEN, false },
        { "Az09-_", TOKEN, true },
        { "a.b", TOKEN, false },
        { "a b", TOKEN, false },
        { "a%b", TOKEN, false },
        { "\xC3\xBC", TOKEN, false },
        { "u", std::string(15, 'x'), false },
        { "u", std::string(4096, 'x'), true },
        { "u", std::string(4097, 'x'), false },
        { "u", "AZaz09+-./=_~xxxx", true },
        { "u", TOKEN + " ", false },
        { "u", TOKEN + "%", false },
        { "u", TOKEN + "\xC3\xBC", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.user_id.substr(0, 10) + " / " + c.refresh_token.substr(0, 20));
        auto record = SharedRecord::create(c.user_id, c.refresh_token);
        // Stops at the first wrong case, so the accessors below are reached only when the outcome
        // was as expected.
        ASSERT_EQ(record.has_value(), c.accepted);
        if (record) {
            EXPECT_EQ(record->v(), 1);
            EXPECT_EQ(record->user_id(), c.user_id);
            EXPECT_EQ(record->refresh_token(), c.refresh_token);
        }
    }
}

TEST(SharedRecord, CreateStampsTheCurrentTime)
{
    // Reading the clock before and after bounds the stamp without assuming how long the call
    // takes; equal values are allowed because the whole call may fit in one millisecond.
    auto const before = shared_signin::now_unix_ms();
    auto record = SharedRecord::create("u", TOKEN);
    auto const after = shared_signin::now_unix_ms();
    ASSERT_TRUE(record);
    EXPECT_GE(record->updated_at(), before);
    EXPECT_LE(record->updated_at(), after);
}

TEST(SharedRecord, JsonIsCompactInMemberOrder)
{
    // The negative time shows that create_at takes any time as given. It also reaches the reader
    // by another path: the JSON library reports negative integers through number_integer, the
    // others through number_unsigned.
    auto record = SharedRecord::create_at("user-1", "a/b+c=d.e_f~g-hijk", -1700000000000);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->to_json(), R"({"v":1,"user_id":"user-1","refresh_token":"a/b+c=d.e_f~g-hijk","updated_at":-1700000000000})");
    auto back = parse_shared_record(record->to_json());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->updated_at(), -1700000000000);
}

TEST(SharedRecord, TokenBadCharacters)
{
    EXPECT_FALSE(shared_signin::token_has_bad_char(""));
    EXPECT_FALSE(shared_signin::token_has_bad_char("AZaz09+-./=_~"));
    // The zero byte is built with a count, since "\0" as a C string would be empty and the case
    // would test nothing. Each bad text is put behind "abc", so a check of the first character
    // alone would not pass.
    for (std::string bad : std::initializer_list<std::string> { " ", "%", "\"", "\\", "\x7F", "\x80", std::string(1, '\0'), "a,b" }) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(shared_signin::token_has_bad_char("abc" + bad));
    }
}

TEST(SharedRecord, ReadsWhatOtherAppsWrite)
{
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::int64_t> updated_at; // empty: no record
    };
    // The token with its JSON quotes, ready to be put into the texts below. Alone it is also the
    // "string" case: valid JSON, but neither an object nor an array.
    std::string const t = "\"" + TOKEN + "\"";
    // An expected time of 0 stands for a record that has no "updated_at". In "extra members" the
    // key "a" occurs twice in a sense that is allowed, inside a skipped value, whereas "duplicate
    // other key" repeats "x" at the top level and fails. "escapes decoded" gives "u" and a token
    // of exactly 16 bytes, because the rules see the decoded text. The two largest numbers mark
    // the edge of int64: -9223372036854775808 still fits, 9223372036854775808 is one too many.
    Case const cases[] = {
        { "own form", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":5})", 5 },
        { "reordered", R"({"updated_at":7,"refresh_token":)" + t + R"(,"user_id":"u","v":1})", 7 },
        { "pretty", "{\n  \"v\": 1,\r\n\t\"user_id\": \"u\",\n  \"refresh_token\": " + t + ",\n  \"updated_at\": 9\n}\n", 9 },
        { "extra members", R"({"v":1,"x":{"a":[1,{"b":null}],"a":2},"user_id":"u","y":1.5e3,"refresh_token":)" + t + R"(,"z":null})", 0 },
        { "missing updated_at", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", 0 },
        { "escapes decoded", R"({"v":1,"user_id":"\u0075","refresh_token":"abcdefghijklmno\/"})", 0 },
        { "array of four", R"([1,"u",)" + t + ",11]", 11 },
        { "array of three", R"( [1,"u",)" + t + "] ", 0 },
        { "updated_at extremes", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-9223372036854775808})", INT64_MIN },
        { "v 2", R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v 0", R"({"v":0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v 256", R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v quoted", R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v fraction", R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v exponent", R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v null", R"({"v":null,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "v missing", R"({"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "user_id missing", R"({"v":1,"refresh_token":)" + t + "}", std::nullopt },
        { "token missing", R"({"v":1,"user_id":"u"})", std::nullopt },
        { "user_id number", R"({"v":1,"user_id":5,"refresh_token":)" + t + "}", std::nullopt },
        { "user_id object", R"({"v":1,"user_id":{},"refresh_token":)" + t + "}", std::nullopt },
        { "updated_at fraction", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt },
        { "updated_at quoted", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":"5"})", std::nullopt },
        { "updated_at null", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt },
        { "updated_at too large", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})", std::nullopt },
        { "duplicate field", R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "duplicate other key", R"({"x":1,"v":1,"x":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "trailing text", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}x", std::nullopt },
        { "second value", R"({"v":1,"user_id":"u","refresh_token":)" + t + "} {}", std::nullopt },
        { "byte-order mark", "\xEF\xBB\xBF" R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "array of two", R"([1,"u"])", std::nullopt },
        { "array of five", R"([1,"u",)" + t + ",1,1]", std::nullopt },
        { "array nested", R"([1,"u",)" + t + ",[1]]", std::nullopt },
        { "token rule broken", R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt },
        { "user_id rule broken", R"({"v":1,"user_id":"a.b","refresh_token":)" + t + "}", std::nullopt },
        { "null", "null", std::nullopt },
        { "string", t, std::nullopt },
        { "empty", "", std::nullopt },
        { "comment", R"(/*x*/{"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt },
        { "cut off", R"({"v":1,"user_id":"u","refresh_token":)" + t, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = parse_shared_record(c.text);
        // Passing this means that both sides are set or both are empty, which makes it valid to
        // dereference the expected time below.
        ASSERT_EQ(record.has_value(), c.updated_at.has_value());
        if (record) {
            EXPECT_EQ(record->updated_at(), *c.updated_at);
            // Every accepted text in the table carries this user id, in one case written as an
            // escape.
            EXPECT_EQ(record->user_id(), "u");
        }
    }
}

TEST(SharedRecord, VaultIdentity)
{
    auto ids = shared_signin::vault_ids();
    // The full name is spelled out rather than derived from the domain setting, so a change of
    // that setting, which would point this program at a different credential from the other apps,
    // fails here.
    EXPECT_EQ(ids.service_name, "example.velro.desktop.signin");
    EXPECT_EQ(ids.user_name, "shared");
    auto entry = shared_signin::open_vault_entry(ids);
    ASSERT_TRUE(entry);
    // The target has the user name first and the service name second, joined by a dot.
    EXPECT_EQ(entry->target, "shared.example.velro.desktop.signin");
}
