/*
 * Tests the credential functions against the real Windows Credential Manager, reading their writes
 * back with CredReadW and planting malformed blobs with CredWriteW. The fixture opens one entry
 * and deletes its credential before and after each test, so the tests do not depend on each
 * other's order. The raw calls reach the same credential by its target name, which is the entry's
 * second argument, a dot and the first, so those strings must change together with the ones in
 * SetUp.
 */
#include "platform/credential_store.hpp"
#include "platform/win32.hpp"

#include <gtest/gtest.h>

#include <wincred.h>

#include <memory>

namespace {

using platform::CredentialErrorKind;

// CredReadW allocates the credential together with its strings and blob, so pointers such as
// UserName and CredentialBlob are valid only while the unique_ptr lives.
struct CredentialFree {
    void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

// The credential as the Credential Manager holds it, read past our client.
std::unique_ptr<CREDENTIALW, CredentialFree> read_raw(std::wstring const& target)
{
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return nullptr;
    return std::unique_ptr<CREDENTIALW, CredentialFree>(credential);
}

class CredentialStore : public testing::Test {
protected:
    void SetUp() override
    {
        auto opened = platform::credential_entry_open("example.velro.desktop.signin.test", "shared");
        ASSERT_TRUE(opened);
        // The delete that follows clears what a killed run may have left. Its result is dropped,
        // since deleting an absent credential is reported as an error.
        entry = *opened;
        (void)platform::credential_delete(entry);
    }
    void TearDown() override { (void)platform::credential_delete(entry); }

    platform::CredentialEntry entry;
};

TEST_F(CredentialStore, WritesExactlyTheSharedMembers)
{
    ASSERT_TRUE(platform::credential_set_secret(entry, "{\"v\":1,\"é\":\"\U0001F600\"}"));
    auto raw = read_raw(L"shared.example.velro.desktop.signin.test");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(raw->Flags, 0u);
    // A null pointer must stop the test here, because building a std::wstring from it is
    // undefined.
    ASSERT_NE(raw->UserName, nullptr);
    EXPECT_EQ(std::wstring(raw->UserName), L"shared");
    ASSERT_NE(raw->TargetAlias, nullptr);
    EXPECT_EQ(std::wstring(raw->TargetAlias), L"");
    EXPECT_EQ(raw->AttributeCount, 0u);
    // UTF-16LE, two bytes a unit, a surrogate pair for the emoji, no byte-order mark, no terminator.
    std::u16string const expected = u"{\"v\":1,\"é\":\"\U0001F600\"}";
    // The text has 16 units, the emoji counting as two, so the blob is 32 bytes. A mismatch stops
    // the test before the loop can read past the blob.
    ASSERT_EQ(raw->CredentialBlobSize, expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The low byte comes first: é is the unit 0x00E9 and is stored as E9 00.
        EXPECT_EQ(raw->CredentialBlob[2 * i], expected[i] & 0xFF);
        EXPECT_EQ(raw->CredentialBlob[2 * i + 1], expected[i] >> 8);
    }
    EXPECT_EQ(platform::credential_get_secret(entry), "{\"v\":1,\"é\":\"\U0001F600\"}");
}

TEST_F(CredentialStore, ReplaceDeleteTwiceAndMissing)
{
    auto missing = platform::credential_get_secret(entry);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CredentialErrorKind::NoEntry);

    ASSERT_TRUE(platform::credential_set_secret(entry, "first"));
    ASSERT_TRUE(platform::credential_set_secret(entry, "second"));
    EXPECT_EQ(platform::credential_get_secret(entry), "second");

    // Only the first delete succeeds; the second must say NoEntry rather than pass silently.
    EXPECT_TRUE(platform::credential_delete(entry));
    auto again = platform::credential_delete(entry);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CredentialErrorKind::NoEntry);
    EXPECT_EQ(platform::credential_get_secret(entry).error().kind, CredentialErrorKind::NoEntry);
}

TEST_F(CredentialStore, BlobLimitIsOursBeforeTheStore)
{
    std::string const fits(1280, 'a');   // 2560 bytes of blob
    std::string const over(1281, 'b');   // 2562 bytes
    ASSERT_TRUE(platform::credential_set_secret(entry, fits));
    auto refused = platform::credential_set_secret(entry, over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CredentialErrorKind::TooLong);
    // The store, which would have taken the larger blob, still holds the previous one.
    EXPECT_EQ(platform::credential_get_secret(entry), fits);
    EXPECT_EQ(read_raw(L"shared.example.velro.desktop.signin.test")->CredentialBlobSize, 2560u);
}

TEST_F(CredentialStore, BlobsThatAreNotUtf16AreFailuresNotAbsence)
{
    struct Case {
        std::vector<BYTE> blob;
    };
    // Seven bytes cannot be split into two-byte units. In the second blob, 00 D8 is the unit
    // 0xD800, which needs a low surrogate after it but is followed by 0x0061.
    Case const cases[] = {
        { { 'a', 0, 'b', 0, 'c', 0, 'd' } }, // 7 bytes
        { { 0x00, 0xD8, 'a', 0 } },          // an unpaired high surrogate
    };
    std::wstring target = L"shared.example.velro.desktop.signin.test";
    std::wstring user = L"shared";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.blob.size());
        CREDENTIALW credential {};
        credential.Type = CRED_TYPE_GENERIC;
        // CREDENTIALW has non-const pointers, hence the mutable strings and the const_cast. The
        // target and type are the same in both rounds, so the second write replaces the first
        // blob.
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(c.blob.size());
        credential.CredentialBlob = const_cast<BYTE*>(c.blob.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        ASSERT_TRUE(::CredWriteW(&credential, 0));
        auto read = platform::credential_get_secret(entry);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, CredentialErrorKind::BadEncoding);
    }
}

} // namespace
