// The record and its credential on the real Secret Service (gnome-keyring in the sandbox), seeded
// and inspected with secret-tool as another app or a person would.

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using shared_signin::read_shared_record;
using shared_signin::SharedRecord;
using shared_signin::SigninContext;

namespace {

// Puts a zero byte after each character, so "ab" becomes the four bytes 'a', 0, 'b', 0. That is
// UTF-16LE for ASCII input only.
std::string utf16le(std::string_view ascii)
{
    std::string blob;
    for (char c : ascii) {
        blob += c;
        blob += '\0';
    }
    return blob;
}

std::string const& service()
{
    static std::string const name = shared_signin::vault_ids().service_name;
    return name;
}

// Seeds the credential as another app would, with the given blob.
void seed(std::string_view blob, std::string_view extra_attributes = "")
{
    // The service and user name attributes are what the lookups below search by. Extra attributes
    // make the item differ from one stored without them, which lets a test create a second item.
    std::string const command = "secret-tool store --label=seeded service " + service() + " username shared " + std::string(extra_attributes);
    FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    // The blob goes through standard input with an explicit length, because it holds zero bytes
    // that a command line could not carry.
    std::fwrite(blob.data(), 1, blob.size(), pipe);
    ASSERT_EQ(::pclose(pipe), 0);
}

std::string run(std::string const& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Appending by count rather than as a C string keeps the zero bytes of a UTF-16 blob.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string stored_blob()
{
    return run("secret-tool lookup service " + service() + " username shared");
}

int item_count()
{
    std::string const listing = run("secret-tool search --all service " + service() + " username shared 2>&1");
    int count = 0;
    // Counts one "label = " for each listed item; moving on by one character keeps find() from
    // returning the same match again.
    for (std::size_t at = 0; (at = listing.find("label = ", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

// Starts each test without the credential, whatever an earlier one left behind. This relies on
// vault_delete succeeding when there is nothing to delete; if it fails, the test body is not run.
class Store : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shared_signin::vault_delete(m_context.vault)); }

    SigninContext m_context = SigninContext::create("/tmp/unused");
};

// Sixteen characters, the shortest token that a record accepts.
std::string const TOKEN = "abcdefghijklmnop";

} // namespace

TEST_F(Store, WritesCompactJsonAsUtf16AndReadsItBack)
{
    // The token has every punctuation character the rules allow, so the comparison below also
    // shows that none of them is escaped or changed on the way.
    auto record = SharedRecord::create("user_1", "tok/+=.~-_0123456789");
    ASSERT_TRUE(record);
    ASSERT_TRUE(shared_signin::vault_write(m_context.vault, record->to_json()));
    EXPECT_EQ(stored_blob(), utf16le(record->to_json()));

    std::string const listing = run("secret-tool search --all service " + service() + " 2>&1");
    // The label is the user name, a dot and the service name. The next check requires that the
    // item carries no schema attribute.
    EXPECT_NE(listing.find("label = shared." + service()), std::string::npos) << listing;
    EXPECT_EQ(listing.find("xdg:schema"), std::string::npos) << listing;

    auto read = read_shared_record(m_context);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->user_id(), "user_1");
    EXPECT_EQ((*read)->refresh_token(), "tok/+=.~-_0123456789");
    EXPECT_EQ((*read)->updated_at(), record->updated_at());

    // Writing again replaces the credential whole.
    auto newer = SharedRecord::create("user_2", TOKEN);
    ASSERT_TRUE(shared_signin::vault_write(m_context.vault, newer->to_json()));
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ((*read_shared_record(m_context))->user_id(), "user_2");
}

TEST_F(Store, ReadsOtherAppsRecordsAndLeavesBadOnesInPlace)
{
    struct Case {
        char const* name;
        std::string json;
        bool record;
    };
    // The rejected cases are well-formed UTF-16, so the read itself succeeds and gives an empty
    // optional; compare the malformed blobs in the next test.
    Case const cases[] = {
        { "pretty and reordered", "{\r\n  \"refresh_token\" : \"" + TOKEN + "\",\n  \"user_id\": \"u\",\n  \"v\": 1,\n  \"updated_at\": 1735689600000\n}\n", true },
        { "extended", R"({"v":1,"user_id":"u","refresh_token":")" + TOKEN + R"(","updated_at":1,"device":{"name":"x"}})", true },
        { "array", R"([1,"u",")" + TOKEN + R"("])", true },
        { "v 2", R"({"v":2,"user_id":"u","refresh_token":")" + TOKEN + R"("})", false },
        { "not JSON", "shared", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round stores under the same attributes and so replaces the item of the round
        // before.
        seed(utf16le(c.json));
        auto read = read_shared_record(m_context);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->has_value(), c.record);
        EXPECT_EQ(stored_blob(), utf16le(c.json)); // reading never changes the store
    }
}

TEST_F(Store, MalformedBlobsAreStoreFailuresNotAbsence)
{
    auto absent = read_shared_record(m_context);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    // The first blob has 7 bytes, an odd number that cannot be split into 16-bit units. The second
    // holds the unit 0xD800, a high surrogate, followed by '}' instead of a low one. The lengths
    // are given because a plain literal would end at its first zero byte.
    for (std::string_view blob : { std::string_view("{\0\"\0v\0\"", 7), std::string_view("{\0\x00\xD8}\0", 6) }) {
        SCOPED_TRACE(blob.size());
        seed(blob);
        auto read = read_shared_record(m_context);
        EXPECT_FALSE(read);
    }
}

TEST_F(Store, OnlyRecordsThatFitTheBlobAreWritten)
{
    // 53 characters of punctuation and keys and 13 digits of time leave 1214 for the two texts.
    auto fits = SharedRecord::create_at(std::string(64, 'u'), std::string(1214 - 64, 't'), 1735689600000);
    // The token of 1151 characters is well within the record's own limit of 4096, so the record is
    // created and it is the store that has to refuse it.
    auto too_long = SharedRecord::create_at(std::string(64, 'u'), std::string(1215 - 64, 't'), 1735689600000);
    ASSERT_TRUE(fits);
    ASSERT_TRUE(too_long);
    ASSERT_EQ(fits->to_json().size(), 1280u);
    ASSERT_TRUE(shared_signin::vault_write(m_context.vault, fits->to_json()));
    // 1280 characters at two bytes each.
    EXPECT_EQ(stored_blob().size(), 2560u);

    auto refused = shared_signin::vault_write(m_context.vault, too_long->to_json());
    EXPECT_FALSE(refused);
    // A refused write must leave the earlier credential as it was, with its token of 1150
    // characters.
    auto kept = read_shared_record(m_context);
    ASSERT_TRUE(kept && kept->has_value());
    EXPECT_EQ((*kept)->refresh_token().size(), 1214u - 64u);
}

TEST_F(Store, DeletingTwiceSucceedsTwice)
{
    seed(utf16le(R"({"v":1,"user_id":"u","refresh_token":")" + TOKEN + R"("})"));
    EXPECT_TRUE(shared_signin::vault_delete(m_context.vault));
    // The second call finds no entry, which vault_delete reports as success.
    EXPECT_TRUE(shared_signin::vault_delete(m_context.vault));
    EXPECT_EQ(item_count(), 0);
    auto read = read_shared_record(m_context);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
}

TEST_F(Store, WritingReplacesTheSameCredentialTaggedByAnotherWriter)
{
    seed(utf16le(R"({"v":1,"user_id":"old","refresh_token":")" + TOKEN + R"("})"), "xdg:schema org.example.Other");
    auto record = SharedRecord::create("new", TOKEN);
    ASSERT_TRUE(shared_signin::vault_write(m_context.vault, record->to_json()));
    // A count of 2 here would mean that the write added its own item beside the one with the extra
    // attribute.
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ((*read_shared_record(m_context))->user_id(), "new");
}

// Does not use the Store fixture, and nothing here unlocks the collection again. GoogleTest runs a
// suite's tests together, so by default all Store tests, even the one defined further down, run
// before this one.
TEST(StoreLocked, LockedCollectionIsAFailureNotAbsence)
{
    auto context = SigninContext::create("/tmp/unused");
    auto record = SharedRecord::create("u", TOKEN);
    ASSERT_TRUE(shared_signin::vault_write(context.vault, record->to_json()));
    // secret-tool's lock waits for a prompt here; the service's own Lock call does not.
    ASSERT_EQ(std::system("timeout 10 gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets"
                          " --method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
        0);

    auto read = read_shared_record(context);
    EXPECT_FALSE(read);
    EXPECT_FALSE(shared_signin::vault_write(context.vault, record->to_json()));

    // With no item at all a locked collection still cannot answer "no record".
    auto other = context.vault;
    other.service_name = "example.other.desktop.signin";
    // The context is built by hand to pair the other service name with a store that is still
    // locked.
    EXPECT_FALSE(shared_signin::read_shared_record(SigninContext { other, shared_signin::signin_http_client(), "/tmp", {} }));
}

TEST(StoreAbsent, NoServiceFailsQuickly)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto context = SigninContext::create("/tmp/unused");
    auto const start = std::chrono::steady_clock::now();
    auto read = read_shared_record(context);
    auto written = shared_signin::vault_write(context.vault, SharedRecord::create("u", TOKEN)->to_json());
    auto deleted = shared_signin::vault_delete(context.vault);
    EXPECT_FALSE(read);
    EXPECT_FALSE(written);
    EXPECT_FALSE(deleted);
    // The limit covers the read, the write and the delete together, so none of them may sit out a
    // long connection timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Store, NewestOfTwoItemsWins)
{
    // Two writers that tag their items differently leave two items until the next write.
    seed(utf16le(R"({"v":1,"user_id":"older","refresh_token":")" + TOKEN + R"("})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the store keeps whole seconds
    // The extra attribute keeps this from replacing the first item, as the count of 2 confirms.
    seed(utf16le(R"({"v":1,"user_id":"newer","refresh_token":")" + TOKEN + R"("})"), "xdg:schema org.example.Other");
    ASSERT_EQ(item_count(), 2);
    auto read = read_shared_record(m_context);
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ((*read)->user_id(), "newer");
    // One delete has to remove both items; otherwise the older record would come back on the next
    // read.
    EXPECT_TRUE(shared_signin::vault_delete(m_context.vault));
    EXPECT_EQ(item_count(), 0);
}
