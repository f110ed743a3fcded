/*
 * Starts the helper program with an argument that has no Unicode meaning and expects it to refuse
 * with exit code 1.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(CommandLineOnWindows, ArgumentThatIsNotUnicodeIsRefused)
{
    // The process API takes UTF-8 and cannot express this, so the child is started directly.
    auto helper = platform::env_var_os("VELRO_ECHO_ARGS_EXE");
    ASSERT_TRUE(helper);
    // 0xD800 is a high surrogate, and the x after it is no low one, so the pair stays incomplete.
    std::wstring line = L"echo_args ok \xD800x";
    std::wstring const program(helper->begin(), helper->end());
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info {};
    // CreateProcessW may write to its command line, hence the mutable buffer instead of a literal.
    ASSERT_TRUE(::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    EXPECT_EQ(code, 1u);
}

} // namespace
