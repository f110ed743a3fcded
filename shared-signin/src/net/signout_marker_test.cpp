// The sign-out marker's writer, against the reader it mirrors.

#include "shared-signin/src/net/device.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;
using shared_signin::advance_signed_out_at;
using shared_signin::next_signed_out_at;
using shared_signin::now_unix_ms;
using shared_signin::read_signed_out_at;

namespace {

constexpr auto MAX = std::numeric_limits<std::int64_t>::max();

// Gives each test a fresh temporary root, so no marker is left over from another test.
class SignoutMarkerWriter : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs this writable string, which afterwards
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "marker-test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Neither level exists yet: a test that writes nothing first makes the writer create both.
        m_dir = m_root / "nested" / "signin";
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string content() const
    {
        std::ifstream file(m_dir / "signed-out-at", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Puts an old marker in place byte for byte, with no newline added.
    void write(std::string_view text) const
    {
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "signed-out-at", std::ios::binary) << text;
    }

    fs::path m_root;
    fs::path m_dir;
};

} // namespace

TEST(SignoutMarker, NextValueAlwaysGrows)
{
    struct Case {
        std::int64_t previous, now, expected;
    };
    // The expected value is the larger of the clock and previous + 1: for -5 at 0 that is the
    // larger of 0 and -4. MAX - 1 can still take the step, while MAX + 1 would overflow.
    Case const cases[] = {
        { 0, 1'700'000'000'000, 1'700'000'000'000 },             // no marker yet: the clock
        { 1'700'000'000'000, 1'700'000'000'000, 1'700'000'000'001 }, // same millisecond
        { 1'800'000'000'000, 1'700'000'000'000, 1'800'000'000'001 }, // marker ahead of the clock
        { -5, 0, 0 },                                             // clock before 1970 reads 0
        { MAX - 1, 0, MAX },
        { MAX, 0, MAX }, // cannot grow, and must not wrap to a value that every reader ignores
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " at " << c.now);
        EXPECT_EQ(next_signed_out_at(c.previous, c.now), c.expected);
    }
}

TEST_F(SignoutMarkerWriter, CreatesDirectoryAndWritesDecimalLine)
{
    // The clock is read on both sides of the call, so the written value must lie between the two
    // readings. This holds because there is no old marker that could push it past the clock.
    auto const before = now_unix_ms();
    auto written = advance_signed_out_at(m_dir);
    ASSERT_TRUE(written) << written.error();
    EXPECT_GE(*written, before);
    EXPECT_LE(*written, now_unix_ms());
    EXPECT_EQ(content(), std::to_string(*written) + "\n");
    EXPECT_EQ(read_signed_out_at(m_dir), *written);
}

TEST_F(SignoutMarkerWriter, ReplacesWholeAndGrowsPastAFutureValue)
{
    // A longer old text must not leave a tail behind the new value.
    write("  +9000000000000000 \n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    // The old text has leading spaces, a plus sign and trailing newlines, yet it reads as
    // 9000000000000000. That is ahead of the clock, so the new value is one more.
    auto written = advance_signed_out_at(m_dir);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, 9'000'000'000'000'001);
    EXPECT_EQ(content(), "9000000000000001\n");
}

TEST_F(SignoutMarkerWriter, UnreadableOldValueGivesTheClock)
{
    // The last text has 20 digits and does not fit in 64 signed bits. If it were clamped to MAX,
    // the result would be MAX and miss the upper bound below.
    for (std::string_view old : { "", "12a", "-", "99999999999999999999" }) {
        SCOPED_TRACE(old);
        write(old);
        auto const before = now_unix_ms();
        auto written = advance_signed_out_at(m_dir);
        ASSERT_TRUE(written) << written.error();
        EXPECT_GE(*written, before);
        // One minute in milliseconds leaves room for a slow machine.
        EXPECT_LT(*written, before + 60'000);
    }
}

TEST_F(SignoutMarkerWriter, FailureIsReportedNotThrown)
{
    // The parent directory is made along the way, so what fails is the marker file itself and not
    // the creation of its directory.
    fs::create_directories(m_dir / "signed-out-at"); // a directory where the file should be
    auto written = advance_signed_out_at(m_dir);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("signed-out-at"), std::string::npos) << written.error();
}
