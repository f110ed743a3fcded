#include "src/main/boot_language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

TEST(BootLanguage, InstallerLanguageIsTheLastWordAsANumber)
{
    struct Case {
        std::string_view output;
        std::optional<std::uint32_t> expected;
    };
    std::string_view const line = "\r\nHKEY_CURRENT_USER\\Software\\velro\\Velro-orvik-hub\r\n    Installer Language    REG_SZ    ";
    auto with = [&](std::string_view word) { return std::string(line) + std::string(word) + "\r\n"; };
    std::string const outputs[] = { with("1065"), with("1033"), with("1025"), with("1031"), with("+1065"),
        with("0x429"), with("4294967296"), with("4294967295"), with("-1065"), with("+"), with("١٠٦٥"),
        with("1065") + "\r\n\r\n  \n", "", "ERROR: The system was unable to find the specified registry key or value.\r\n",
        with("10\xff"), };
    Case const cases[] = {
        { outputs[0], 1065 }, { outputs[1], 1033 }, { outputs[2], 1025 }, { outputs[3], 1031 },
        { outputs[4], 1065 }, { outputs[5], std::nullopt }, { outputs[6], std::nullopt },
        { outputs[7], 4294967295u }, { outputs[8], std::nullopt }, { outputs[9], std::nullopt },
        { outputs[10], std::nullopt }, { outputs[11], 1065 }, { outputs[12], std::nullopt },
        { outputs[13], std::nullopt }, { outputs[14], std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(velro::parse_installer_language(c.output), c.expected);
    }
}

TEST(BootLanguage, PrimaryLanguageGivesTheBootLanguage)
{
    EXPECT_EQ(velro::boot_language_for(1065), "fa");
    EXPECT_EQ(velro::boot_language_for(1033), "en");
    EXPECT_EQ(velro::boot_language_for(2057), "en");
    EXPECT_EQ(velro::boot_language_for(1025), "ar");
    EXPECT_EQ(velro::boot_language_for(1031), "");
    EXPECT_EQ(velro::boot_language_for(0x10429), "fa");
}

TEST(BootLanguage, CandidatesArePublisherThenSecondIdentifierSegment)
{
    using Config = velro::BootLanguageConfig;
    EXPECT_EQ(velro::boot_language_candidates(Config { "P", std::nullopt, "com.velro.orvik-hub" }),
              std::vector<std::string> { "velro" });
    EXPECT_EQ(velro::boot_language_candidates(Config { "P", "Velro Inc", "com.velro" }),
              (std::vector<std::string> { "Velro Inc", "velro" }));
    EXPECT_EQ(velro::boot_language_candidates(Config { "P", std::nullopt, "com..x" }), std::vector<std::string> { "" });
    EXPECT_TRUE(velro::boot_language_candidates(Config { "P", std::nullopt, "single" }).empty());
    EXPECT_EQ(velro::installer_language_key("velro", "Velro-orvik-hub"), "HKCU\\Software\\velro\\Velro-orvik-hub");
}

// A fake "reg" on PATH: answers per key from files named after the company, and records its
// arguments, one per line.
class BootLanguageWithReg : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::path(testing::TempDir()) / ("velro-reg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "reg") << "#!/bin/sh\n"
                                        "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
                                        "company=$(printf '%s' \"$2\" | cut -d'\\' -f3)\n"
                                        "cat \"$(dirname \"$0\")/answer-$company\" 2>/dev/null\n"
                                        "echo 'noise on stderr 1025' >&2\n"
                                        "exit 1\n";
        std::filesystem::permissions(m_dir / "reg", std::filesystem::perms::owner_all);
        char const* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", (m_dir.string() + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    void answer(std::string const& company, std::string const& text) { std::ofstream(m_dir / ("answer-" + company)) << text; }
    std::string calls()
    {
        std::ifstream in(m_dir / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    velro::BootLanguageConfig const m_config { "Velro-orvik-hub", "Pub", "com.velro.orvik-hub" };
    std::filesystem::path m_dir;
    std::string m_saved_path;
};

TEST_F(BootLanguageWithReg, RunsRegWithTheKeyAndValueName)
{
    answer("Pub", "    Installer Language    REG_SZ    1065\r\n\r\n");
    EXPECT_EQ(velro::read_boot_language(m_config), "fa");
    EXPECT_EQ(calls(), "query\nHKCU\\Software\\Pub\\Velro-orvik-hub\n/v\nInstaller Language\n");
}

TEST_F(BootLanguageWithReg, ANumberOfAnotherLanguageEndsTheLookup)
{
    answer("Pub", "x 1031\n");
    answer("velro", "x 1065\n");
    EXPECT_EQ(velro::read_boot_language(m_config), "");
    EXPECT_EQ(calls().find("velro"), std::string::npos);
}

TEST_F(BootLanguageWithReg, NoNumberGoesOnToTheNextCandidate)
{
    answer("Pub", "x 0x429\n");
    answer("velro", "x 1025\n");
    EXPECT_EQ(velro::read_boot_language(m_config), "ar");
    answer("velro", "ERROR: not found\n");
    EXPECT_EQ(velro::read_boot_language(m_config), "");
}

TEST(BootLanguage, WithoutRegTheLanguageIsEmpty)
{
    char const* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(velro::read_boot_language({ "Velro-orvik-hub", "Pub", "com.velro.orvik-hub" }), "");
    ::setenv("PATH", saved.c_str(), 1);
}
