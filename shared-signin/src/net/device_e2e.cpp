// The device lock where the sandbox's own mount namespace can make a stale lock file unremovable.

#include "shared-signin/src/net/device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes a stale lock file impossible to remove by putting its directory on a read-only mount, then
// checks that acquiring gives up as timed out, within bounds, and leaves the file there.
TEST(DeviceLockUnremovable, StaleFileEndsTheWaitAtTheTimeout)
{
    fs::path const dir = fs::path(std::getenv("VELRO_SANDBOX_DIR")) / "readonly-signin";
    fs::create_directories(dir);
    std::ofstream(dir / "device.lock") << "1\n";
    // 60 s is past the 20 s stale age, so the wait cannot be put down to a live holder.
    struct timespec old[2] = { { ::time(nullptr) - 60, 0 }, { ::time(nullptr) - 60, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "device.lock").c_str(), old, 0), 0);
    // The bind onto itself makes the directory a mount point, so the read-only remount covers it
    // alone; the file must be written and aged before this.
    std::string const mount = "mount --bind " + dir.string() + " " + dir.string() + " && mount -o remount,bind,ro " + dir.string();
    ASSERT_EQ(std::system(mount.c_str()), 0);

    auto const start = std::chrono::steady_clock::now();
    auto lock = shared_signin::acquire_device_lock(dir, 500ms);
    auto const waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, shared_signin::LockFailureKind::TimedOut) << lock.error().text;
    EXPECT_GE(waited, 500ms);
    // Ten polls of 40 ms allow up to 900 ms in all.
    EXPECT_LT(waited, 500ms + 10 * shared_signin::DEVICE_LOCK_POLL);
    EXPECT_TRUE(fs::exists(dir / "device.lock"));
    std::system(("umount " + dir.string()).c_str());
}
