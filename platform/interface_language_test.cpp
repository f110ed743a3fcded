#include "platform/interface_language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(InterfaceLanguage, LocaleNamesGiveLanguageIds)
{
    struct Case {
        char const* locale;
        platform::LanguageId expected;
    };
    Case const cases[] = {
        { "fa_IR.UTF-8", 0x0429 },
        { "fa", 0x0429 },
        { "en_US.UTF-8", 0x0409 },
        { "de_DE@euro", 0x0407 },
        { "AR_EG", 0x0401 },
        { "C", 0x0409 },
        { "C.UTF-8", 0x0409 },
        { "POSIX", 0x0409 },
        { "xx_YY", 0x0400 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::language_id_from_locale(c.locale), c.expected);
    }
}

TEST(InterfaceLanguage, FirstNonEmptyOfLcAllLcMessagesLang)
{
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "fa_IR.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(platform::user_default_ui_language(), 0x0429);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(platform::user_default_ui_language(), 0x0407);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    EXPECT_EQ(platform::user_default_ui_language(), 0x0409);
    ::unsetenv("LANG");
    EXPECT_EQ(platform::user_default_ui_language(), 0x0409);
}
