#include "src/main/boot_language.hpp"
#include "src/main/startup.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

// windows.h makes CREATE_NO_WINDOW a macro of the same value as platform::CREATE_NO_WINDOW.
#include <windows.h>

namespace {

// CTest runs this program with LC_ALL=fa_IR.UTF-8, from which Wine takes the interface language.
TEST(StartupOnWindows, PersianInterfaceGivesThePersianTitle)
{
    EXPECT_EQ(platform::primary_language(::GetUserDefaultUILanguage()), 0x29);
    EXPECT_EQ(velro::window_title(), "هابِ اورویک");
}

class BootLanguageOnWindows : public testing::Test {
protected:
    static constexpr char const* KEY = "HKCU\\Software\\velro-test\\Velro-orvik-hub";

    void TearDown() override { reg({ "delete", "HKCU\\Software\\velro-test", "/f" }); }

    static void reg(std::vector<std::string> args)
    {
        auto done = platform::process_run_output({ .program = "reg", .args = std::move(args), .creation_flags = CREATE_NO_WINDOW });
        ASSERT_TRUE(done) << done.error();
    }

    velro::BootLanguageConfig const config { "Velro-orvik-hub", std::nullopt, "com.velro-test.orvik-hub" };
};

TEST_F(BootLanguageOnWindows, ReadsTheValueThatRegAddLeft)
{
    EXPECT_EQ(velro::read_boot_language(config), "");
    struct Case {
        char const* data;
        char const* language;
    };
    for (Case c : { Case { "1065", "fa" }, Case { "1033", "en" }, Case { "+1025", "ar" }, Case { "1031", "" }, Case { "0x429", "" } }) {
        SCOPED_TRACE(c.data);
        reg({ "add", KEY, "/v", "Installer Language", "/t", "REG_SZ", "/d", c.data, "/f" });
        EXPECT_EQ(velro::read_boot_language(config), c.language);
    }
}

} // namespace
