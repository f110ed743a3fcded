/*
 * Tests the secret encoding in both directions and the limits on secrets and names. None of the
 * tests needs a reachable store: they call the conversion functions directly, open entries, or
 * expect a failure that comes before any store access.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::vector<std::byte> bytes(std::string_view raw)
{
    std::vector<std::byte> out;
    for (char c : raw)
        out.push_back(static_cast<std::byte>(c));
    return out;
}

} // namespace

TEST(CredentialStore, SecretIsUtf16LittleEndianWithoutMarkOrTerminator)
{
    struct Case {
        std::string_view text;
        std::string_view blob;
    };
    // Blobs with zero bytes are given an explicit length, because a view made from a plain literal
    // ends at the first NUL. In the second case \0001 is the octal escape \000 followed by the
    // digit 1.
    Case const cases[] = {
        { "", "" },
        { "{\"v\":1}", std::string_view("{\0\"\0v\0\"\0:\0001\0}\0", 14) },
        { "\xC3\xBC", std::string_view("\xFC\0", 2) },
        { "\xE2\x82\xAC", "\xAC\x20" },
        { "\xF0\x9F\x98\x80", std::string_view("\x3D\xD8\x00\xDE", 4) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto blob = platform::credential_encode_secret(c.text);
        ASSERT_TRUE(blob);
        EXPECT_EQ(*blob, bytes(c.blob));
        auto text = platform::credential_decode_secret(*blob);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
    }
}

TEST(CredentialStore, MalformedBlobsAreBadEncoding)
{
    // In order: an odd size, a high surrogate at the end, a low surrogate with no high one before
    // it, and two high surrogates in a row. The third literal is split because the letter a would
    // otherwise be read as part of the hex escape.
    for (std::string_view raw : { std::string_view("{\0\"\0v", 5), std::string_view("\x00\xD8", 2),
             std::string_view("\x00\xDC" "a\0", 4), std::string_view("\x00\xD8\x00\xD8", 4) }) {
        SCOPED_TRACE(raw.size());
        auto text = platform::credential_decode_secret(bytes(raw));
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().kind, platform::CredentialErrorKind::BadEncoding);
    }
    auto invalid = platform::credential_encode_secret("\xFF");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, platform::CredentialErrorKind::BadEncoding);
}

TEST(CredentialStore, TooLongFailsBeforeTheStoreIsTouched)
{
    // No store can be reached from here; a too-long error proves the store was never asked.
    char const* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv runs, since changing the variable may invalidate the pointer from
    // getenv.
    std::string const saved_bus = bus ? bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto entry = platform::credential_entry_open("example.velro.desktop.signin", "shared");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->target, "shared.example.velro.desktop.signin");
    // 1280 ASCII letters encode to exactly 2560 bytes, the largest blob allowed; one more letter
    // makes 2562.
    EXPECT_TRUE(platform::credential_encode_secret(std::string(1280, 'x')));
    auto written = platform::credential_set_secret(*entry, std::string(1281, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, platform::CredentialErrorKind::TooLong);
    if (bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The limit counts UTF-16 code units, not UTF-8 bytes: 1280 two-byte letters still fit.
    std::string letters;
    for (int i = 0; i < 1280; ++i)
        letters += "\xC3\xBC";
    EXPECT_TRUE(platform::credential_encode_secret(letters));
}

TEST(CredentialStore, NameLimits)
{
    EXPECT_TRUE(platform::credential_entry_open("s", std::string(513, 'u')));
    auto long_user = platform::credential_entry_open("s", std::string(514, 'u'));
    ASSERT_FALSE(long_user);
    EXPECT_EQ(long_user.error().kind, platform::CredentialErrorKind::InvalidName);
    // The service alone equals the target limit, but the user and the dot bring the target to
    // 32769 bytes.
    EXPECT_FALSE(platform::credential_entry_open(std::string(32767, 's'), "u"));
}
