// Faults of a disk of the test's own, mounted in a private namespace: a
// full disk and a power cut. Every reported backup survives, and a failed
// copy leaves every slot as it was.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

// Mounts a 1 MiB tmpfs on dir, in a mount namespace of this test
// process's own, so that nothing outside sees it. Returns why not, or
// nothing once mounted.
std::string mount_private_tmpfs(const fs::path& dir) {
  const char* step = "unshare the mount namespace";
  bool ready = unshare(CLONE_NEWNS) == 0;
  if (ready) {
    // In a chroot "/" is not a mount point, so this step fails there.
    step = "make / private to this namespace";
    ready = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  if (ready) {
    step = "mount a 1 MiB tmpfs";
    ready = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  if (ready) {
    return "";
  }
  return std::string("cannot ") + step + " (" + strerror(errno) +
         "); needs root or CAP_SYS_ADMIN outside a chroot";
}

// A small filesystem of its own mounted on dir.
class DiskFull : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    dir = folder.path() / "small";
    fs::create_directory(dir);
    const std::string why_not = mount_private_tmpfs(dir);
    if (!why_not.empty()) {
      GTEST_SKIP() << why_not;
    }
    mounted = true;
    put("castle.map", std::string(700 * 1024, 'n'));
  }
  void TearDown() override {
    if (mounted) {
      umount2(dir.c_str(), MNT_DETACH);
    }
  }
  // Why a copy that does not fit failed, on standard error after its line.
  static std::string no_space(const std::string& destination) {
    return "quolt: " + destination + ": No space left on device\n";
  }
  static fault_setup saying_why() {
    fault_setup setup;
    setup.error_into_output = true;
    return setup;
  }
  bool mounted = false;
};

TEST_F(DiskFull, IntoAFreeSlot) {
  put("castle0001.map", "one");
  put("castle0002.map", "two");
  snapshot before = take_snapshot(dir);
  run({"castle.map"},
      failed_line("castle.map", "castle0003.map") + no_space("castle0003.map") +
          COMPLETE,
      saying_why());
  EXPECT_EQ(take_snapshot(dir), before);
}

TEST_F(DiskFull, WrappingOntoSlotOneOfAFullRing) {
  put("castle0001.map", "one");
  put("castle0002.map", "two");
  put("castle0003.map", "three");
  snapshot before = take_snapshot(dir);
  run({"-max", "3", "castle.map"},
      failed_line("castle.map", "castle0001.map") + no_space("castle0001.map") +
          COMPLETE,
      saying_why());
  EXPECT_EQ(take_snapshot(dir), before);
}

TEST_F(DiskFull, ForcedDestinationOntoAnExistingFile) {
  put("latest.map", "the last good copy");
  snapshot before = take_snapshot(dir);
  run({"-out", "latest.map", "castle.map"},
      failed_line("castle.map", "latest.map") + no_space("latest.map") +
          COMPLETE,
      saying_why());
  EXPECT_EQ(take_snapshot(dir), before);
}

// A folder of another filesystem, mounted beside dir, that a link to a
// folder of dir's may be turned to.
class OtherDisk : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    fs::create_directory(other);
    const std::string why_not = mount_private_tmpfs(other);
    if (!why_not.empty()) {
      GTEST_SKIP() << why_not;
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) {
      umount2(other.c_str(), MNT_DETACH);
    }
  }
  const fs::path other = folder.path() / "other";
  bool mounted = false;
};

// A run waits for the turn of the folder a link leads to; the link is then
// turned to a folder of another filesystem, into which the copy already
// made cannot be moved. The copy fails, and neither ring loses a slot.
TEST_F(OtherDisk, LinkTurnedThereWhileARunWaitsCostsNoSlotThere) {
  const fs::path here = dir / "here";
  fs::create_directory(here);
  for (const fs::path& ring : {here, other}) {
    write_file((ring / "castle.map").string(), "new in " + ring.string());
    for (int n = 1; n <= 3; ++n) {
      write_file((ring / slot_name("castle", n, "map")).string(),
                 "old " + std::to_string(n));
    }
  }
  fs::create_directory_symlink(here, dir / "ring");
  int held = open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const snapshot here_before = take_snapshot(here);
  const snapshot other_before = take_snapshot(other);
  fault_setup setup;
  setup.time_limit_seconds = 60;
  started_program waiting = start_with_faults(
      program, {"-max", "3", "ring/castle.map"}, dir.string(), setup);
  EXPECT_TRUE(wait_until_in_call(
      waiting.pid, {SYS_flock, SYS_clock_nanosleep, SYS_nanosleep}));
  fs::create_directory_symlink(other, dir / "ring.new");
  fs::rename(dir / "ring.new", dir / "ring");
  close(held);
  program_result result = finish_program(waiting);
  EXPECT_EQ(without_waiting_lines(after_banner(result.out)),
            failed_line("ring/castle.map", "ring/castle0001.map") + COMPLETE);
  EXPECT_EQ(take_snapshot(here), here_before);
  EXPECT_EQ(take_snapshot(other), other_before);
}

// An xfs filesystem of its own on a loop device, mounted in a private
// mount namespace; a power cut is xfs's shutdown without a log flush,
// which loses whatever was not on disk yet, and a mount again.
class PowerCut : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    if (installed("mkfs.xfs").empty() || installed("xfs_io").empty() ||
        installed("losetup").empty()) {
      GTEST_SKIP() << "needs mkfs.xfs, xfs_io and losetup "
                      "(apt-get install xfsprogs mount)";
    }
    const std::string image = tools.at("xfs.img");
    write_file(image, "");
    fs::resize_file(image, 320 << 20);
    program_result made = run_program(installed("mkfs.xfs"), {"-q", image},
                                      tools.path().string());
    program_result loop =
        run_program(installed("losetup"), {"--find", "--show", image},
                    tools.path().string());
    device = loop.out.substr(0, loop.out.find('\n'));
    dir = folder.path() / "xfs";
    fs::create_directory(dir);
    if (made.status != 0 || loop.status != 0 || device.empty() ||
        unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !mount_xfs()) {
      GTEST_SKIP() << "cannot make and mount an xfs loop device here (needs "
                      "root, loop devices and a mount namespace)";
    }
  }
  void TearDown() override {
    if (mounted) {
      umount2(dir.c_str(), MNT_DETACH);
    }
    if (!device.empty()) {
      run_program(installed("losetup"), {"-d", device}, tools.path().string());
    }
  }
  bool mount_xfs() {
    mounted = mount(device.c_str(), dir.c_str(), "xfs", 0, nullptr) == 0;
    return mounted;
  }
  // From now on nothing more reaches the disk.
  void cut_power() {
    EXPECT_EQ(run_program(installed("xfs_io"), {"-x", "-c", "shutdown", "."},
                          dir.string())
                  .status,
              0);
  }
  // What the disk holds when the power comes back.
  snapshot power_on_and_look() {
    EXPECT_EQ(umount2(dir.c_str(), 0), 0);
    mounted = false;
    EXPECT_TRUE(mount_xfs());
    return take_snapshot(dir);
  }
  void put_ring() {
    put("castle.map", "new");
    put("castle0001.map", "one");
    put("castle0002.map", "two");
    put("castle0004.map", "old four");
    put("castle0005.map", "old five");
    sync();
  }
  std::string device;
  bool mounted = false;
};

// A reported backup is on disk with its gap after it, so the runs after
// the power cut go on where it left off.
TEST_F(PowerCut, RightAfterAReportedBackup) {
  put_ring();
  run({"-max", "5", "castle.map"},
      backed_up_line("castle.map", "castle0003.map") + COMPLETE);
  cut_power();
  snapshot after = power_on_and_look();
  snapshot expected = {{"castle.map", "new"},
                       {"castle0001.map", "one"},
                       {"castle0002.map", "two"},
                       {"castle0003.map", "new"},
                       {"castle0005.map", "old five"}};
  EXPECT_EQ(after, expected);
}

// Cut while the run waits on the folder flush after its move: the ring
// may have the new backup or not, but always a gap after its newest.
TEST_F(PowerCut, WhileTheMoveIsFlushed) {
  if (!strace_works()) {
    GTEST_SKIP() << "needs strace, able to trace here (apt-get install strace)";
  }
  put_ring();
  started_program started =
      start_with_faults(installed("strace"),
                        {"-f", "-qq", "-o", "/dev/null", "-P", dir.string(),
                         "-e", "inject=fsync:delay_exit=20000000:when=2",
                         program, "-max", "5", "castle.map"},
                        dir.string(), {});
  for (int wait = 0; wait < 2000 && !fs::exists(dir / "castle0003.map");
       ++wait) {
    usleep(5000);
  }
  pid_t traced = traced_child(started.pid);
  ASSERT_TRUE(wait_until_in_call(traced, {SYS_fsync}));
  cut_power();
  signal_process(traced, SIGKILL);
  signal_process(started.pid, SIGKILL);
  finish_program(started);
  for (int wait = 0; wait < 2000 && signal_process(traced, 0); ++wait) {
    usleep(5000);
  }
  snapshot after = power_on_and_look();
  EXPECT_EQ(after.count("castle0004.map"), 0u) << "the gap was flushed first";
  EXPECT_EQ(after["castle0001.map"], "one");
  EXPECT_EQ(after["castle0002.map"], "two");
  EXPECT_EQ(after["castle0005.map"], "old five");
}

}  // namespace
