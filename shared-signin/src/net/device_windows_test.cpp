#include "shared-signin/src/net/device.hpp"

#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DeviceLockOnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        dir = platform::temp_dir() / ("velro-lock-test-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Sets the lock file's last-write time to `age` before now.
    void age_lock_file(std::chrono::seconds age)
    {
        HANDLE file = ::CreateFileW((dir / "device.lock").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME now {};
        ::GetSystemTimePreciseAsFileTime(&now);
        ULARGE_INTEGER ticks { { now.dwLowDateTime, now.dwHighDateTime } };
        ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000;
        FILETIME then { ticks.LowPart, ticks.HighPart };
        EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &then));
        ::CloseHandle(file);
    }

    fs::path dir;
};

TEST_F(DeviceLockOnWindows, ExclusiveCreationHoldsAndAlreadyExistsWaits)
{
    auto lock = shared_signin::acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(lock) << lock.error().text;
    std::ifstream content(dir / "device.lock", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(content)), std::istreambuf_iterator<char>());
    content.close();
    EXPECT_EQ(text, std::to_string(::GetCurrentProcessId()) + "\n");
    // The holder keeps its file open for its attributes only, which hinders no reader, not even
    // one that shares nothing but reading.
    HANDLE reader = ::CreateFileW((dir / "device.lock").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(reader);

    // The second creation meets ERROR_FILE_EXISTS: one attempt with no wait, then timed out.
    auto second = shared_signin::acquire_device_lock(dir, 0ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, shared_signin::LockFailureKind::TimedOut);

    lock->release();
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
    EXPECT_TRUE(shared_signin::acquire_device_lock(dir, 0ms));
}

TEST_F(DeviceLockOnWindows, StaleFileIsRemovedLiveOneIsNot)
{
    struct Case {
        std::chrono::seconds age;
        bool taken;
    };
    for (Case c : { Case { 21s, true }, Case { 19s, false } }) {
        SCOPED_TRACE(c.age.count());
        fs::create_directories(dir);
        ASSERT_TRUE(platform::file_create_new(dir / "device.lock", "1\n"));
        age_lock_file(c.age);
        auto lock = shared_signin::acquire_device_lock(dir, 100ms);
        EXPECT_EQ(lock.has_value(), c.taken);
        if (lock)
            lock->release();
        else
            EXPECT_EQ(lock.error().kind, shared_signin::LockFailureKind::TimedOut);
        fs::remove_all(dir);
    }
}

TEST_F(DeviceLockOnWindows, HolderPastTheStaleAgeDoesNotRemoveItsSuccessorsFile)
{
    auto first = shared_signin::acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(first) << first.error().text;
    age_lock_file(21s);
    auto second = shared_signin::acquire_device_lock(dir, 0ms);
    first->release();
    if (second) {
        // With POSIX delete semantics the stale file's name went at once and the second took over.
        EXPECT_TRUE(fs::exists(dir / "device.lock"));
        EXPECT_FALSE(shared_signin::acquire_device_lock(dir, 0ms));
        second->release();
    } else {
        // Without them (Wine) the deleted file's name stays until the first holder closes its
        // handle: the second waits, and the lock is free once the first has released.
        EXPECT_EQ(second.error().kind, shared_signin::LockFailureKind::TimedOut) << second.error().text;
        EXPECT_TRUE(shared_signin::acquire_device_lock(dir, 0ms));
    }
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST_F(DeviceLockOnWindows, ReleaseLeavesAFileThatTookTheName)
{
    // The holder's file is moved away and another file stands at its name: the release compares
    // identities and removes neither.
    auto lock = shared_signin::acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_TRUE(::MoveFileW((dir / "device.lock").c_str(), (dir / "moved").c_str()));
    ASSERT_TRUE(platform::file_create_new(dir / "device.lock", "2\n"));
    lock->release();
    EXPECT_EQ(platform::file_read_to_string(dir / "device.lock"), "2\n");
    EXPECT_TRUE(fs::exists(dir / "moved"));
}

TEST_F(DeviceLockOnWindows, CreationFailingForAnotherReasonIsAnError)
{
    // A folder where the directory should be: creating inside it fails, not with "already exists".
    fs::create_directories(dir.parent_path());
    std::ofstream(dir.string()) << "a file";
    auto lock = shared_signin::acquire_device_lock(dir / "sub", 0ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, shared_signin::LockFailureKind::Error);
    fs::remove(dir);
}

TEST(ClockOnWindows, UnixMillisecondsFromThePreciseClock)
{
    FILETIME before {};
    ::GetSystemTimePreciseAsFileTime(&before);
    std::int64_t const now = shared_signin::now_unix_ms();
    ULARGE_INTEGER ticks { { before.dwLowDateTime, before.dwHighDateTime } };
    std::int64_t const expected = static_cast<std::int64_t>((ticks.QuadPart - 116444736000000000ULL) / 10000);
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 1000);
}

TEST(SigninDirOnWindows, TemporaryFolderIsTheBase)
{
    ::SetEnvironmentVariableW(L"VELRO_SIGNIN_DIR", L"");
    ::SetEnvironmentVariableW(L"XDG_RUNTIME_DIR", nullptr);
    ::SetEnvironmentVariableW(L"HOME", L"abc");
    EXPECT_EQ(shared_signin::signin_dir(), platform::temp_dir() / "velro-signin-0541574b");
    ::SetEnvironmentVariableW(L"XDG_RUNTIME_DIR", L"C:\\runtime");
    EXPECT_EQ(shared_signin::signin_dir(), fs::path(L"C:\\runtime") / "velro-signin-0541574b");
}

} // namespace
