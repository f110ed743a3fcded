#include "src/main/update.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velro {

namespace {

std::string base64_of(std::string_view bytes)
{
    // GLib's encoder: the standard alphabet with "=" padding.
    g_autofree gchar* text = g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size());
    return text;
}

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(UpdateName, Sanitiser)
{
    struct Case {
        std::string filename;
        std::string expected; // Empty: "bad installer name".
    };
    std::vector<Case> cases {
        { "../../setup/My Setup (2).EXE", "MySetup2.EXE" },
        { "..\\..\\win\\setup.msi", "setup.msi" },
        { "a/b\\c.deb", "c.deb" },
        { "..installer.msi..", "installer.msi" },
        { "setup.exe/", "" },
        { "setup.exe\\", "" },
        { "()[] !", "" },
        { "...", "" },
        { "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85.exe", "exe" },
        { "caf\xC3\xA9-1_2.msi", "caf-1_2.msi" },
        { std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe" },
        { std::string(125, 'a') + ".exe", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filename);
        auto name = sanitize_installer_name(c.filename);
        if (c.expected.empty()) {
            EXPECT_EQ(name, platform::Result<std::string>(platform::Error(std::string("bad installer name"))));
        } else {
            EXPECT_EQ(name, c.expected);
        }
    }
}

TEST(UpdateName, KindsByLowerCasedEnding)
{
    for (auto name : { "MySetup2.EXE", "a.msi", "x.AppImage", "p.deb" })
        EXPECT_TRUE(is_installer_kind(name)) << name;
    for (auto name : { "exe", "setup.exe.txt", "a.zip", "deb" })
        EXPECT_FALSE(is_installer_kind(name)) << name;
}

TEST(UpdateBase64, LenientDecoder)
{
    struct Case {
        std::string_view data;
        std::string_view bytes;
    };
    for (auto c : std::vector<Case> { { "QUJD", "ABC" }, { "QUI=", "AB" }, { "QUI=anything at all -_!", "AB" },
             { "QUI==", "AB" }, { "QQ", "A" }, { "Q", "" }, { "", "" }, { "=QUJD", "" }, { "Q U\nJ\r\tD", "ABC" },
             { "QUJDRA", "ABCD" }, { "+/+/", "\xFB\xFF\xBF" }, { " \n", "" } }) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(decode_base64_lenient(c.data), std::string(c.bytes));
    }
    for (auto data : { "QUJD-", "QU_J", "-", "Q\vUJD", "Q\fUJD", "QUJD\x80", "QUJDQUJ-QUJD", "QUJDQUJDQUJD_" }) {
        SCOPED_TRACE(data);
        EXPECT_EQ(decode_base64_lenient(data), platform::Result<std::string>(platform::Error(std::string("bad base64"))));
    }
}

TEST(UpdateBase64, DecodesEveryByteAtEveryAlignment)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    for (std::size_t length : { 1u, 2u, 3u, 64u, 255u, 256u }) {
        auto text = base64_of(bytes.substr(0, length));
        SCOPED_TRACE(length);
        EXPECT_EQ(decode_base64_lenient(text), bytes.substr(0, length));
        // A blank before each group shifts the fast path off its four-character step.
        std::string spaced;
        for (std::size_t i = 0; i < text.size(); ++i)
            spaced += (i % 5 == 1 ? " " : "") + std::string(1, text[i]);
        EXPECT_EQ(decode_base64_lenient(spaced), bytes.substr(0, length));
    }
}

namespace {

// The rules one character at a time, as plainly as they read: the fast paths must agree with it.
platform::Result<std::string> reference_decode(std::string_view text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t pending = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c == '=')
            break;
        auto value = alphabet.find(c);
        if (value == std::string_view::npos)
            return platform::Error(std::string("bad base64"));
        pending = (pending << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(pending >> bits));
            pending &= (1u << bits) - 1;
        }
    }
    return out;
}

} // namespace

TEST(UpdateBase64, AgreesWithTheRulesOnRandomText)
{
    // Mostly alphabet, with blanks, "=" and bad characters now and then, at every position.
    constexpr std::string_view mostly = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t length = random() % 80;
        for (std::size_t i = 0; i < length; ++i) {
            unsigned pick = random() % 200;
            if (pick < 3)
                text += " \n\t\r"[pick];
            else if (pick == 3)
                text += "=-_\v"[random() % 4];
            else
                text += mostly[random() % mostly.size()];
        }
        SCOPED_TRACE(text);
        ASSERT_EQ(decode_base64_lenient(text), reference_decode(text));
    }
}

TEST(UpdateProgressPercent, RoundedCappedOrUnknown)
{
    struct Case {
        std::uint64_t received, total;
        std::int32_t percent;
    };
    for (auto c : std::vector<Case> { { 1, 3, 33 }, { 2, 3, 67 }, { 3, 3, 100 }, { 3, 2, 100 }, { 1, 200, 1 },
             { 0, 10, 0 }, { 5, 0, -1 }, { 0, 0, -1 }, { UINT64_MAX, 1, 100 } }) {
        SCOPED_TRACE(testing::Message() << c.received << "/" << c.total);
        EXPECT_EQ(update_percent(c.received, c.total), c.percent);
    }
}

class UpdateDownload : public testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("velro-update-test-" + std::to_string(::getpid())) / "velro-update";
    }
    void TearDown() override { std::filesystem::remove_all(folder.parent_path()); }

    platform::Result<std::filesystem::path> begin(std::string_view name, std::uint64_t total = 0)
    {
        return begin_download(slot, folder, name, total);
    }

    UpdateSlot slot;
    std::filesystem::path folder;
};

TEST_F(UpdateDownload, NothingOpenIsRefused)
{
    EXPECT_EQ(append_download_chunk(slot, "QUJD").error(), "no download in progress");
    EXPECT_EQ(finished_download(slot).error(), "no download in progress");
    EXPECT_EQ(begin("notes.txt").error(), "unsupported installer kind");
    EXPECT_EQ(begin("\xD8\xB3.exe").error(), "unsupported installer kind");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a refused name creates nothing";
}

TEST_F(UpdateDownload, ChunksAppendAndCountWithPercent)
{
    auto path = begin("../x/Setup.EXE", 3);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, folder / "Setup.EXE");
    std::vector<std::int32_t> percents;
    for (auto chunk : { "QQ==", "Qg", "Qw" }) {
        auto progress = append_download_chunk(slot, chunk);
        ASSERT_TRUE(progress) << progress.error();
        percents.push_back(progress->percent);
    }
    EXPECT_EQ(percents, (std::vector<std::int32_t> { 33, 67, 100 }));
    EXPECT_EQ(read_file(*path), "ABC");
    EXPECT_EQ(append_download_chunk(slot, "QUJD-").error(), "bad base64");
    EXPECT_EQ(append_download_chunk(slot, "")->received, 3u);
    auto done = finished_download(slot);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->received, 3u);

    // A second begin with the same name empties the file and starts again.
    ASSERT_TRUE(begin("Setup.EXE"));
    EXPECT_EQ(read_file(*path), "");
    EXPECT_EQ(append_download_chunk(slot, "QUJD")->percent, -1);
}

TEST_F(UpdateDownload, InstallChecksTheFileAgainstTheCounts)
{
    ASSERT_TRUE(begin("a.exe", 2));
    EXPECT_EQ(finished_download(slot).error(), "incomplete download") << "an empty file";
    ASSERT_TRUE(append_download_chunk(slot, "QUJD"));
    EXPECT_EQ(finished_download(slot).error(), "size mismatch") << "three bytes where two were announced";

    auto path = begin("b.msi");
    ASSERT_TRUE(append_download_chunk(slot, "QUJD"));
    {
        std::ofstream more(*path, std::ios::app);
        more << "x";
    }
    EXPECT_EQ(finished_download(slot).error(), "incomplete download") << "the file grew behind the count";
    std::filesystem::remove(*path);
    EXPECT_EQ(finished_download(slot).error(), "incomplete download") << "the file was removed";
    EXPECT_FALSE(append_download_chunk(slot, "QUJD")) << "appending does not create the file again";
    EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST_F(UpdateDownload, APlantedLinkDoesNotRedirectTheWrite)
{
    std::filesystem::create_directories(folder);
    auto target = folder.parent_path() / "elsewhere";
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, folder / "setup.exe");
    EXPECT_FALSE(begin("setup.exe"));
    EXPECT_EQ(read_file(target), "keep");

    // A link planted after the begin is not followed by the appends either.
    ASSERT_TRUE(begin("other.exe"));
    std::filesystem::remove(folder / "other.exe");
    std::filesystem::create_symlink(target, folder / "other.exe");
    EXPECT_FALSE(append_download_chunk(slot, "QUJD"));
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(finished_download(slot).error(), "incomplete download");
}

TEST_F(UpdateDownload, AFifoAtTheNameIsRefusedWithoutWaiting)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "setup.exe").c_str(), 0600), 0);
    // Opening a FIFO for writing would wait for a reader; the command must answer at once.
    EXPECT_FALSE(begin("setup.exe"));
}

TEST_F(UpdateDownload, AFolderThatIsALinkIsRefused)
{
    auto real = folder.parent_path() / "real";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, folder);
    EXPECT_FALSE(begin("setup.exe"));
    EXPECT_TRUE(std::filesystem::is_empty(real));
}

TEST_F(UpdateDownload, AHolderThatFailsPoisonsTheSlot)
{
    ASSERT_TRUE(begin("a.exe"));
    try {
        auto held = slot.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(append_download_chunk(slot, "QUJD").error(), "state poisoned");
    EXPECT_EQ(finished_download(slot).error(), "state poisoned");
    auto again = begin("a.exe");
    EXPECT_EQ(again.error(), "state poisoned");
    EXPECT_TRUE(std::filesystem::exists(folder / "a.exe")) << "the new empty file stays";
}

TEST(UpdateStart, CommandByKind)
{
    using Args = std::vector<std::string>;
    auto exe = installer_start_command("/tmp/velro-update/Setup.EXE");
    EXPECT_EQ(exe.program, "cmd");
    EXPECT_EQ(exe.args, (Args { "/C", "start", "", "/tmp/velro-update/Setup.EXE", "/S", "/UPDATE", "/R" }));
    EXPECT_EQ(exe.creation_flags, platform::CREATE_NO_WINDOW);
    EXPECT_EQ(installer_start_command("/t/a.msi").program, "cmd");
    auto image = installer_start_command("/t/x.AppImage");
    EXPECT_EQ(image.program, "/t/x.AppImage");
    EXPECT_TRUE(image.args.empty());
    auto deb = installer_start_command("/t/p.deb");
    EXPECT_EQ(deb.program, "xdg-open");
    EXPECT_EQ(deb.args, (Args { "/t/p.deb" }));
    EXPECT_EQ(deb.creation_flags, 0u);
    for (auto const* path : { "/t/Setup.EXE", "/t/x.AppImage", "/t/p.deb" })
        EXPECT_EQ(installer_start_command(path).output, platform::Stdio::Null) << path;
}

TEST(UpdateSignature, UnsignedUnreadableAndOtherKindsAreRefused)
{
    auto folder = std::filesystem::temp_directory_path() / ("velro-signature-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "plain.exe") << "MZ not really a program"; }
    { std::ofstream(folder / "p.deb") << "!<arch>\n"; }
    for (auto const* name : { "plain.exe", "p.deb", "missing.exe" })
        EXPECT_EQ(verify_installer_signature(folder / name).error(), "installer signature not valid") << name;
    std::filesystem::remove_all(folder);
}

} // namespace velro
