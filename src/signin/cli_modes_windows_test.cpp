#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/record.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The program's command-line modes, run as another program would: a child process whose lines
// arrive through pipes, against a record that the Windows store holds.
class CliModesOnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        dir = platform::temp_dir() / ("velro-modes-test-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(dir);
        ASSERT_TRUE(platform::env_set_var("VELRO_SIGNIN_DIR", dir.string()));
        (void)shared_signin::vault_delete(shared_signin::vault_ids());
    }
    void TearDown() override
    {
        (void)shared_signin::vault_delete(shared_signin::vault_ids());
        fs::remove_all(dir);
    }

    platform::ProcessOutput run(std::string const& mode)
    {
        auto exe = platform::env_var_os("VELRO_WINDOWS_EXE");
        auto output = platform::process_run_output({ .program = exe.value_or(""), .args = { mode } });
        EXPECT_TRUE(output) << output.error();
        if (!output)
            return {};
        return *output;
    }

    static void store_record()
    {
        auto record = shared_signin::SharedRecord::create("user-1", "refresh-token-0123456789");
        ASSERT_TRUE(record);
        ASSERT_TRUE(shared_signin::vault_write(shared_signin::vault_ids(), record->to_json()));
    }

    fs::path dir;
};

// The sign-out tells the web host, so it runs only inside the test sandbox, where the host's name
// leads to the fake web host (tests/windows/signout_in_sandbox.sh then checks what it recorded).
#define SKIP_OUTSIDE_SANDBOX()                                                     \
    if (!platform::env_var_os("VELRO_SANDBOX"))                                    \
        GTEST_SKIP() << "the sign-out calls the web host: inside the test sandbox only";

TEST_F(CliModesOnWindows, StateReadsTheStoredRecord)
{
    auto out = run("--velro-signin-state");
    EXPECT_EQ(out.standard_output, "shared sign-in: signed out\n");
    EXPECT_EQ(out.exit_code, 0);

    store_record();
    out = run("--velro-signin-state");
    EXPECT_EQ(out.standard_output, "shared sign-in: signed in\n");
    EXPECT_EQ(out.exit_code, 0);
}

TEST_F(CliModesOnWindows, SignoutRemovesTheRecordAndAdvancesTheMarker)
{
    SKIP_OUTSIDE_SANDBOX();
    store_record();
    auto out = run("--velro-signout");
    EXPECT_EQ(out.standard_output, "shared sign-in: signed out (record removed)\n");
    EXPECT_EQ(out.exit_code, 0);
    auto after = shared_signin::read_shared_record(shared_signin::SigninContext::create(dir));
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
    EXPECT_GT(shared_signin::read_signed_out_at(dir), 0);

    out = run("--velro-signout");
    EXPECT_EQ(out.standard_output, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(out.exit_code, 0);
}

TEST_F(CliModesOnWindows, SignoutWhileTheLockIsHeldIsBusy)
{
    SKIP_OUTSIDE_SANDBOX();
    store_record();
    auto lock = shared_signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock);
    auto out = run("--velro-signout");
    EXPECT_EQ(out.standard_error, "shared sign-in: sign-out failed (busy)\n");
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_TRUE(shared_signin::read_shared_record(shared_signin::SigninContext::create(dir)).value().has_value());
}

} // namespace
