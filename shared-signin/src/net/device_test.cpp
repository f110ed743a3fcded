#include "shared-signin/src/net/device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shared_signin::acquire_device_lock;
using shared_signin::LockFailureKind;

namespace {

// The multi-process tests start this very program again with VELRO_LOCK_WORKER set; it then runs
// one worker and exits before any test starts.
int run_lock_worker(std::string const& role, fs::path const& dir)
{
    if (role == "cycle") {
        // Takes and releases the lock many times; inside, an exclusively created marker shows
        // whether another process is inside at the same moment.
        int const rounds = std::atoi(std::getenv("VELRO_LOCK_ROUNDS"));
        fs::path const inside = dir / "inside";
        for (int i = 0; i < rounds; ++i) {
            auto lock = acquire_device_lock(dir, 20s);
            if (!lock)
                return 2;
            int const fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                return 3;
            ::close(fd);
            std::this_thread::sleep_for(100us);
            ::unlink(inside.c_str());
        }
        return 0;
    }
    if (role == "hold") {
        auto lock = acquire_device_lock(dir, 5s);
        if (!lock)
            return 2;
        for (;;)
            ::pause();
    }
    if (role == "die-removing") {
        // Dies in the middle of a stale file's removal, holding the removal guard.
        shared_signin::DeviceLockSteps steps;
        steps.before_remove = [] { ::_exit(0); };
        (void)shared_signin::acquire_device_lock_stepped(dir, 1s, steps);
        return 5;
    }
    if (role == "wait") {
        auto lock = acquire_device_lock(dir, std::chrono::milliseconds(std::atoi(std::getenv("VELRO_LOCK_TIMEOUT_MS"))));
        if (lock)
            return 0;
        return lock.error().kind == LockFailureKind::TimedOut ? 1 : 2;
    }
    return 4;
}

[[maybe_unused]] int const lock_worker = [] {
    if (char const* role = std::getenv("VELRO_LOCK_WORKER"))
        ::_exit(run_lock_worker(role, std::getenv("VELRO_LOCK_DIR")));
    return 0;
}();

pid_t start_worker(std::string const& role, fs::path const& dir, std::vector<std::string> extra = {})
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        env_text.emplace_back(*e);
    env_text.push_back("VELRO_LOCK_WORKER=" + role);
    env_text.push_back("VELRO_LOCK_DIR=" + dir.string());
    for (auto& e : extra)
        env_text.push_back(e);
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe");
    char* argv[] = { self.data(), nullptr };
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    return pid;
}

int wait_exit_code(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_age(fs::path const& file, std::chrono::nanoseconds age)
{
    auto const when = std::chrono::system_clock::now() - age;
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class DeviceLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velro-lock-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_dir = m_root / "a" / "b";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A lock file left by a holder that is gone, with the given age.
    void leave_lock_file(std::chrono::nanoseconds age)
    {
        fs::create_directories(m_dir);
        std::ofstream(lock_path()) << "12345\n";
        set_age(lock_path(), age);
    }

    fs::path lock_path() const { return m_dir / "device.lock"; }

    struct Attempt {
        std::expected<shared_signin::DeviceLock, shared_signin::LockFailure> lock;
        std::chrono::steady_clock::duration waited;
    };

    // Waits the callers' timeout for the lock over a file left with the given age.
    Attempt acquire_over_file_aged(std::chrono::nanoseconds age)
    {
        leave_lock_file(age);
        auto const start = std::chrono::steady_clock::now();
        auto lock = acquire_device_lock(m_dir, shared_signin::DEVICE_LOCK_TIMEOUT);
        return Attempt { std::move(lock), std::chrono::steady_clock::now() - start };
    }

    fs::path m_root;
    fs::path m_dir;
};

} // namespace

TEST(SigninDir, NameIsTheHashOfHome)
{
    EXPECT_EQ(shared_signin::signin_dir_name(std::nullopt), "velro-signin-84222325");
    EXPECT_EQ(shared_signin::signin_dir_name("abc"), "velro-signin-0541574b");
    EXPECT_EQ(shared_signin::signin_dir_name("\xFF\xFE"), "velro-signin-84222325");
    EXPECT_EQ(shared_signin::signin_dir_name(""), "velro-signin-84222325");
}

TEST(SigninDir, EnvironmentChoosesTheBase)
{
    struct Case {
        char const* signin_dir;
        char const* runtime_dir;
        char const* home;
        char const* tmpdir;
        char const* expected;
    };
    Case const cases[] = {
        { " /x/y ", "/run/user/1", "abc", nullptr, " /x/y " },
        { "", "/run/user/1", "abc", nullptr, "/run/user/1/velro-signin-0541574b" },
        { nullptr, "/run/user/1", nullptr, nullptr, "/run/user/1/velro-signin-84222325" },
        { nullptr, "", "abc", "/var/tmp", "/var/tmp/velro-signin-0541574b" },
        { nullptr, nullptr, "abc", nullptr, "/tmp/velro-signin-0541574b" },
    };
    auto put = [](char const* name, char const* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    std::string const saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        put("VELRO_SIGNIN_DIR", c.signin_dir);
        put("XDG_RUNTIME_DIR", c.runtime_dir);
        put("HOME", c.home);
        put("TMPDIR", c.tmpdir);
        EXPECT_EQ(shared_signin::signin_dir(), fs::path(c.expected));
    }
    ::unsetenv("VELRO_SIGNIN_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(DeviceLockStaleness, TwentySecondsIsStillLive)
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    auto const now = std::chrono::file_clock::now();
    struct Case {
        std::chrono::nanoseconds age;
        bool stale;
    };
    Case const cases[] = {
        { 0ns, false },
        { 19s, false },
        { 20s, false },
        { 20s + 99ns, false }, // the same 100-nanosecond step
        { 20s + Ticks(1), true },
        { 21s, true },
        { -1s, false }, // from the future
        { -1ns, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.age.count());
        EXPECT_EQ(shared_signin::lock_file_is_stale(now - c.age, now), c.stale);
    }
}

TEST_F(DeviceLockTest, TakesCreatesAndReleases)
{
    auto lock = acquire_device_lock(m_dir, 0ms);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
    std::ifstream file(lock_path());
    std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content, std::to_string(::getpid()) + "\n");

    // Not re-entrant: a second attempt in the same process waits like any other.
    auto again = acquire_device_lock(m_dir, 0ms);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, LockFailureKind::TimedOut);

    auto moved = std::move(*lock);
    lock->release();
    EXPECT_TRUE(fs::exists(lock_path()));
    moved.release();
    EXPECT_FALSE(fs::exists(lock_path()));
    EXPECT_FALSE(moved.held());
    // Releasing twice does nothing, even when someone else holds the lock by then.
    auto other = acquire_device_lock(m_dir, 0ms);
    ASSERT_TRUE(other);
    moved.release();
    EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, GuardReleasesWhenItGoesOutOfScope)
{
    {
        auto lock = acquire_device_lock(m_dir, 0ms);
        ASSERT_TRUE(lock);
    }
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, LiveFileWaitsOutTheTimeout)
{
    // 16 s old: still live when the 3 s wait ends.
    auto [lock, waited] = acquire_over_file_aged(16s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockFailureKind::TimedOut);
    EXPECT_GE(waited, shared_signin::DEVICE_LOCK_TIMEOUT);
    // It gives up at its first attempt at or after the timeout, about one poll later at most.
    EXPECT_LT(waited, shared_signin::DEVICE_LOCK_TIMEOUT + 10 * shared_signin::DEVICE_LOCK_POLL);
    EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, WaitedOnFileTurnsStaleAsItAges)
{
    // 19 s old: every attempt looks at the file's age afresh, so it turns stale about 1 s into
    // the wait and is taken then.
    auto [lock, waited] = acquire_over_file_aged(19s);
    ASSERT_TRUE(lock);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, shared_signin::DEVICE_LOCK_TIMEOUT);
}

TEST_F(DeviceLockTest, StaleFileIsRemovedAndTakenAtOnce)
{
    leave_lock_file(21s);
    auto lock = acquire_device_lock(m_dir, 0ms);
    ASSERT_TRUE(lock);
    std::ifstream file(lock_path());
    std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content, std::to_string(::getpid()) + "\n");
    // Nothing is left beside the lock file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(DeviceLockTest, FutureFileAndZeroTimeoutMakeOneAttempt)
{
    leave_lock_file(-60s);
    auto const start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(m_dir, 0ms);
    auto const waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockFailureKind::TimedOut);
    EXPECT_LT(waited, shared_signin::DEVICE_LOCK_POLL); // no sleep, so one attempt
}

TEST_F(DeviceLockTest, OtherCreationFailuresAreErrors)
{
    fs::create_directories(m_root);
    std::ofstream(m_root / "file") << "x";
    auto lock = acquire_device_lock(m_root / "file" / "sub", 1s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockFailureKind::Error);

    fs::create_directories(m_dir / "device.lock" / "x"); // not a file: exists, never stale enough to remove here
    set_age(m_dir / "device.lock", 1s);
    auto busy = acquire_device_lock(m_dir, 0ms);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind, LockFailureKind::TimedOut);
}

TEST_F(DeviceLockTest, StaleEntriesAreRemovedOnlyAsFiles)
{
    // What stands at the lock path, 60 s old: removing it is a plain file removal, which takes a
    // symbolic link away (not what it points to) and fails on a directory.
    enum class Entry { Directory, LinkToStaleFile, DanglingLink };
    struct Case {
        char const* name;
        Entry entry;
        bool taken;
    };
    Case const cases[] = {
        { "directory", Entry::Directory, false },
        { "link to a stale file", Entry::LinkToStaleFile, true },
        { "dangling link", Entry::DanglingLink, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        fs::create_directories(m_dir);
        fs::path const target = m_root / "target";
        switch (c.entry) {
        case Entry::Directory:
            fs::create_directory(lock_path());
            set_age(lock_path(), 60s);
            break;
        case Entry::LinkToStaleFile:
            std::ofstream(target) << "1\n";
            set_age(target, 60s);
            fs::create_symlink(target, lock_path());
            break;
        case Entry::DanglingLink:
            fs::create_symlink(target, lock_path());
            break;
        }
        auto lock = acquire_device_lock(m_dir, 100ms);
        EXPECT_EQ(lock.has_value(), c.taken);
        if (lock && c.taken) {
            EXPECT_FALSE(fs::is_symlink(lock_path()));
            EXPECT_TRUE(fs::exists(target));
        } else if (!lock) {
            EXPECT_EQ(lock.error().kind, LockFailureKind::TimedOut);
            EXPECT_TRUE(fs::exists(fs::symlink_status(lock_path())));
        }
        // Nothing is left beside the lock path.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    }
}

// The interleavings of a stale file's removal with other processes, played deterministically at
// the points between its steps. Whatever happens, the lock ends up free or held by exactly one.
TEST_F(DeviceLockTest, WaiterThatSawAStaleFileLeavesTheNextHolderAlone)
{
    // Between this waiter's look at the stale file and its removal, another waiter removes it and
    // takes the lock; and at the next step that holder has released it already.
    struct Case {
        char const* name;
        bool next_holder_releases;
    };
    for (auto const& c : { Case { "next holder holds", false }, Case { "next holder has released", true } }) {
        SCOPED_TRACE(c.name);
        leave_lock_file(21s);
        std::optional<shared_signin::DeviceLock> next;
        shared_signin::DeviceLockSteps steps;
        steps.found_stale = [&] {
            fs::remove(lock_path());
            auto taken = acquire_device_lock(m_dir, 0ms);
            ASSERT_TRUE(taken);
            next.emplace(std::move(*taken));
        };
        // The guard is held here: the release waits for it in a thread of its own.
        std::jthread releaser;
        if (c.next_holder_releases)
            steps.guard_taken = [&] { releaser = std::jthread([&] { next->release(); }); };
        auto lock = shared_signin::acquire_device_lock_stepped(m_dir, 1s, steps);
        releaser = {};
        ASSERT_TRUE(next);
        if (c.next_holder_releases) {
            // Taken once the next holder's own removal was done; nothing anyone holds is left.
            ASSERT_TRUE(lock);
            lock->release();
            EXPECT_FALSE(fs::exists(lock_path()));
        } else {
            ASSERT_FALSE(lock);
            EXPECT_EQ(lock.error().kind, LockFailureKind::TimedOut);
            EXPECT_TRUE(fs::exists(lock_path()));
            next->release();
            EXPECT_FALSE(fs::exists(lock_path()));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 0);
    }
}

TEST_F(DeviceLockTest, HolderPastTheStaleAgeDoesNotRemoveItsSuccessorsFile)
{
    auto first = acquire_device_lock(m_dir, 0ms);
    ASSERT_TRUE(first);
    set_age(lock_path(), 21s);
    auto second = acquire_device_lock(m_dir, 0ms);
    ASSERT_TRUE(second);
    first->release();
    EXPECT_TRUE(fs::exists(lock_path()));
    auto third = acquire_device_lock(m_dir, 0ms);
    EXPECT_FALSE(third);
    second->release();
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, RemovalAndReleaseTakeTheGuard)
{
    // The guard is a flock on the directory; another open description of it tries it.
    auto guard_is_free = [this] {
        int const fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool const free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    leave_lock_file(21s);
    std::optional<bool> free_while_removing;
    shared_signin::DeviceLockSteps steps;
    steps.before_remove = [&] { free_while_removing = guard_is_free(); };
    auto lock = shared_signin::acquire_device_lock_stepped(m_dir, 0ms, steps);
    ASSERT_TRUE(lock);
    EXPECT_EQ(free_while_removing, false);
    EXPECT_TRUE(guard_is_free());

    // A release waits while someone else holds the guard.
    int const held = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::jthread releaser([&] { lock->release(); });
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(fs::exists(lock_path()));
    ::close(held);
    releaser = {};
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, ProcessKilledWhileRemovingLeavesNothingInTheWay)
{
    leave_lock_file(21s);
    pid_t const worker = start_worker("die-removing", m_dir);
    ASSERT_GT(worker, 0);
    ASSERT_EQ(wait_exit_code(worker), 0);
    // The stale file is all there is, and the dead process's guard is gone with it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    auto lock = acquire_device_lock(m_dir, 0ms);
    EXPECT_TRUE(lock);
}

TEST_F(DeviceLockTest, ProcessesNeverOverlap)
{
    fs::create_directories(m_dir);
    std::vector<pid_t> workers;
    for (int i = 0; i < 6; ++i)
        workers.push_back(start_worker("cycle", m_dir, { "VELRO_LOCK_ROUNDS=60" }));
    for (pid_t pid : workers) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit_code(pid), 0) << "3 means two processes were inside at once";
    }
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, KilledHolderIsTakenOverOnceStale)
{
    pid_t const holder = start_worker("hold", m_dir);
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 500 && !fs::exists(lock_path()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(lock_path()));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(fs::exists(lock_path())); // a killed holder leaves its file behind

    pid_t const waiter = start_worker("wait", m_dir, { "VELRO_LOCK_TIMEOUT_MS=10000" });
    std::this_thread::sleep_for(300ms);
    // The waiter is still waiting on a live file; the file now ages past the stale limit.
    int status = 0;
    EXPECT_EQ(::waitpid(waiter, &status, WNOHANG), 0);
    set_age(lock_path(), 21s);
    EXPECT_EQ(wait_exit_code(waiter), 0);
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST(SignoutMarker, Readings)
{
    struct Case {
        std::string text;
        std::int64_t value;
    };
    Case const cases[] = {
        { " 123 \n", 123 },
        { "+5", 5 },
        { "-7", -7 },
        { "1735689600000\n", 1735689600000 },
        { "\t\r\n 42\xE2\x80\x83", 42 }, // an em space counts as white space
        { "9223372036854775807", INT64_MAX },
        { "-9223372036854775808", INT64_MIN },
        { "9223372036854775808", 0 },
        { "-9223372036854775809", 0 },
        { "12a", 0 },
        { "+", 0 },
        { "-", 0 },
        { "+-5", 0 },
        { "1 2", 0 },
        { "0x10", 0 },
        { "", 0 },
        { "   ", 0 },
        { "\xFF" "5", 0 },
        { "\xD9\xA3", 0 }, // a non-ASCII digit
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shared_signin::parse_signed_out_at(c.text), c.value);
    }
}

TEST_F(DeviceLockTest, MarkerFile)
{
    EXPECT_EQ(shared_signin::read_signed_out_at(m_dir), 0);
    fs::create_directories(m_dir);
    std::ofstream(m_dir / "signed-out-at") << "1735689600000\n";
    EXPECT_EQ(shared_signin::read_signed_out_at(m_dir), 1735689600000);
    fs::remove(m_dir / "signed-out-at");
    fs::create_directory(m_dir / "signed-out-at");
    EXPECT_EQ(shared_signin::read_signed_out_at(m_dir), 0);
}

TEST(Clock, NowIsUnixMilliseconds)
{
    auto const expected = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(shared_signin::now_unix_ms()), static_cast<double>(expected), 1000.0);
}
