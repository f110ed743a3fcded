/*
 * Checks title choice, renderer defaults and the fatal exit. The first two change this process's
 * environment, so each case sets or removes the variables it depends on beforehand.
 */
#include "src/main/startup.hpp"

#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(WindowTitle, PersianOnlyForPersian)
{
    // The primary language is the low ten bits: 0x0429 and 0x0029 both give 0x29, while 0x048C
    // gives 0x8C.
    EXPECT_EQ(velro::window_title_for(0x0429), "هابِ اورویک");
    EXPECT_EQ(velro::window_title_for(0x0029), "هابِ اورویک");
    EXPECT_EQ(velro::window_title_for(0x0409), "Orvik Hub");
    EXPECT_EQ(velro::window_title_for(0x048C), "Orvik Hub");
    ::setenv("LC_ALL", "fa_IR.UTF-8", 1);
    EXPECT_EQ(velro::window_title(), "هابِ اورویک");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The changed title shows that the language is read again on each call.
    EXPECT_EQ(velro::window_title(), "Orvik Hub");
    ::unsetenv("LC_ALL");
}

TEST(RendererDefaults, OnlyAbsentVariablesAreSet)
{
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    velro::set_renderer_defaults();
    EXPECT_EQ(platform::env_var_os("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
    EXPECT_EQ(platform::env_var_os("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");

    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
    velro::set_renderer_defaults();
    EXPECT_EQ(platform::env_var_os("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_EQ(platform::env_var_os("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");
}

TEST(FatalStartFailure, ReportsMessageAndCauseThenAborts)
{
    // The death runs in a child process, so the abort does not end the test run.
    EXPECT_DEATH(velro::fatal_start_failure("invalid start address", "empty host"), "^invalid start address: empty host\n$");
    // A name containing "=" cannot be set, which drives the failure path.
    EXPECT_DEATH(velro::set_env_flag_on("A=B"), "invalid environment variable name");
}
