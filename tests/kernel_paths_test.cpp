// Every path is taken as the kernel takes it: a link of /proc leads to the
// object it stands for, whatever its text says, and a relative path starts
// at the working folder the process holds. Mounts are made in a mount
// namespace of this test process's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

const char* const DESCRIPTOR_FOLDERS[] = {"/proc/self/fd/", "/dev/fd/",
                                          "/proc/thread-self/fd/"};

class KernelPaths : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* spelling : DESCRIPTOR_FOLDERS) {
      if (!fs::is_directory(spelling)) {
        GTEST_SKIP() << "needs " << spelling << " on this machine";
      }
    }
    fs::create_directory(real);
    write_file((real / "castle.map").string(), "castle");
  }

  void TearDown() override {
    if (mounted) {
      umount2(real.c_str(), MNT_DETACH);
    }
  }

  // False, with the reason, where this process cannot mount.
  bool mount_namespace_of_its_own(std::string& why) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = std::string("cannot have a mount namespace of its own (") +
            strerror(errno) + "); needs root or CAP_SYS_ADMIN outside a chroot";
      return false;
    }
    return true;
  }

  // An empty filesystem over the folder's path.
  void cover() {
    ASSERT_EQ(mount("tmpfs", real.c_str(), "tmpfs", 0, "size=1m"), 0)
        << strerror(errno);
    mounted = true;
  }

  // A descriptor on folder that the program inherits.
  static int inherited(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0) << strerror(errno);
    return fd;
  }

  // Backs up castle.map in the folder of fd, spelled through /proc or
  // /dev/fd, which the line names as spelled.
  void back_up_through(const char* spelling, int fd) {
    const std::string at = spelling + std::to_string(fd) + "/";
    program_result result =
        run_program(QUOLT_EXE, {at + "castle.map"}, folder.path().string());
    EXPECT_EQ(
        after_banner(result.out),
        backed_up_line(at + "castle.map", at + "castle0001.map") + COMPLETE)
        << spelling;
  }

  temp_folder folder;
  const fs::path real = folder.path() / "real";
  bool mounted = false;
};

#define REQUIRE_MOUNTS()                    \
  std::string why_not;                      \
  if (!mount_namespace_of_its_own(why_not)) \
  GTEST_SKIP() << why_not

// "C:" starts no drive here, only a name: the folder per file of
// C:castle.map is C:castle, beside it.
TEST_F(KernelPaths, ColonInANameStartsNoDrive) {
  write_file((real / "C:castle.map").string(), "castle");
  program_result result =
      run_program(QUOLT_EXE, {"-dir", "C:castle.map"}, real.string());
  EXPECT_EQ(
      after_banner(result.out),
      backed_up_line("C:castle.map", "C:castle/C:castle0001.map") + COMPLETE);
  EXPECT_EQ(read_file((real / "C:castle/C:castle0001.map").string()), "castle");
}

// The folder a descriptor holds, with another mounted over its path since
// it was opened: the slot goes where the descriptor leads, as a copy to
// that path would, not into the folder now mounted there.
TEST_F(KernelPaths, FolderOfADescriptorUnderAMountIsTheOneItHolds) {
  REQUIRE_MOUNTS();
  for (const char* spelling : DESCRIPTOR_FOLDERS) {
    int fd = inherited(real);
    cover();
    back_up_through(spelling, fd);
    EXPECT_TRUE(fs::is_empty(real)) << spelling;
    umount2(real.c_str(), MNT_DETACH);
    mounted = false;
    EXPECT_EQ(read_file((real / "castle0001.map").string()), "castle")
        << spelling;
    fs::remove(real / "castle0001.map");
    close(fd);
  }
}

// A descriptor on a filesystem since detached: the link's text names only
// "/", a folder the command line never names; the slot goes into the
// detached folder, where the source was read.
TEST_F(KernelPaths, FolderOfADetachedMountIsTheOneItHolds) {
  REQUIRE_MOUNTS();
  const bool root_had_slots =
      file_exists("/castle0001.map") || file_exists("/castle0002.map");
  for (const char* spelling : DESCRIPTOR_FOLDERS) {
    cover();
    write_file((real / "castle.map").string(), "detached");
    int fd = inherited(real);
    umount2(real.c_str(), MNT_DETACH);
    mounted = false;
    back_up_through(spelling, fd);
    const std::string held = "/proc/self/fd/" + std::to_string(fd) + "/";
    EXPECT_EQ(read_file(held + "castle0001.map"), "detached") << spelling;
    EXPECT_FALSE(file_exists("/castle0001.map")) << spelling;
    EXPECT_FALSE(file_exists((real / "castle0001.map").string())) << spelling;
    // What a caught fault wrote at the machine's root goes, so that the
    // next case, and the next run, start from a clean root.
    if (!root_had_slots) {
      fs::remove("/castle0001.map");
      fs::remove("/castle0002.map");
    }
    close(fd);
  }
}

// A relative -out in a working folder that a mount now covers replaces
// the file of the working folder the process holds, as cp would, not the
// file of the same name in the folder mounted over it.
TEST_F(KernelPaths, RelativeOutputIsInTheWorkingFolderHeld) {
  REQUIRE_MOUNTS();
  write_file((real / "latest.map").string(), "old latest");
  const fs::path before = fs::current_path();
  fs::current_path(real);
  cover();
  write_file((real / "latest.map").string(), "mounted latest");
  program_result result =
      run_program(QUOLT_EXE, {"-out", "latest.map", "castle.map"}, ".");
  const std::string held_latest = read_file("latest.map");
  fs::current_path(before);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "latest.map") + COMPLETE);
  EXPECT_EQ(held_latest, "castle");
  EXPECT_EQ(read_file((real / "latest.map").string()), "mounted latest");
}

// -out through the program's own descriptor of a file (as /dev/stdout is
// when the output goes to one) writes into that file where the descriptor
// stands: after what was written there before, and before what comes
// after. Replacing the file by its name would lose whatever the
// descriptor had written.
TEST_F(KernelPaths, OutputThroughItsOwnDescriptorLandsWhereItStands) {
  for (const char* spelling : DESCRIPTOR_FOLDERS) {
    const std::string log = folder.at("log");
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    const std::string out = spelling + std::to_string(fd);
    program_result result = run_program(
        QUOLT_EXE, {"-out", out, "real/castle.map"}, folder.path().string());
    EXPECT_EQ(write(fd, "after\n", 6), 6);
    close(fd);
    EXPECT_EQ(after_banner(result.out),
              backed_up_line("real/castle.map", out) + COMPLETE)
        << spelling;
    EXPECT_EQ(read_file(log), "before\ncastleafter\n") << spelling;
  }
}

// -out through another process's descriptor of a file longer than the
// source, a file with no name left: the copy is written from its start
// and the file holds it alone, not with the tail of what it held, nor a
// byte of it when the source is empty.
TEST_F(KernelPaths, FileOfAnotherProcessHoldsTheCopyAlone) {
  write_file(folder.at("real/empty.map"), "");
  const std::pair<std::string, std::string> sources[] = {
      {"real/castle.map", "castle"}, {"real/empty.map", ""}};
  for (const auto& [source, bytes_of_source] : sources) {
    const std::string held = folder.at("held.txt");
    write_file(held, std::string(10000, 'x'));
    int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::remove(held);
    const std::string out =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    program_result result =
        run_program(QUOLT_EXE, {"-out", out, source}, folder.path().string());
    EXPECT_EQ(after_banner(result.out), backed_up_line(source, out) + COMPLETE);
    char bytes[16] = {};
    ssize_t got = pread(fd, bytes, sizeof bytes, 0);
    close(fd);
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<size_t>(got) : 0),
              bytes_of_source)
        << source;
  }
}

}  // namespace
