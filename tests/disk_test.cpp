// What the platform's disk promises beyond a plain copy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "backup/disk_interface.h"
#include "temp_folder.h"

// For the cases that only mean something on POSIX.
#ifdef _WIN32
#define POSIX_ONLY(why) GTEST_SKIP() << why
#else
#define POSIX_ONLY(why)
#endif

namespace fs = std::filesystem;

namespace {

using names = std::set<std::string>;

class Disk : public testing::Test {
 protected:
  bool copy(const std::string& from, const std::string& to) {
    return platform_disk().copy_file(from.c_str(), to.c_str());
  }

  temp_folder folder;
  std::string source = folder.at("castle.map");
  std::string slot = folder.at("castle0001.map");
};

TEST_F(Disk, CopyKeepsModificationTime) {
  write_file(source, "data");
  const fs::file_time_type when =
      fs::last_write_time(source) - std::chrono::hours(24 * 400);
  fs::last_write_time(source, when);
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(fs::last_write_time(slot), when);
}

TEST_F(Disk, CopyKeepsReadOnlyPermissions) {
  write_file(source, "data");
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(fs::status(slot).permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(read_file(slot), "data");
  // Windows will not delete read-only files with the folder.
  fs::permissions(source, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(slot, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(Disk, SetIdBitsAreNotCopied) {
  POSIX_ONLY("Windows files have no set-id bits");
#ifndef _WIN32
  write_file(source, "data");
  chmod(source.c_str(), 06755);
  ASSERT_TRUE(copy(source, slot));
  struct stat st;
  ASSERT_EQ(stat(slot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
#endif
}

TEST_F(Disk, LinkAtTheDestinationIsReplacedAndItsTargetNeverWritten) {
  POSIX_ONLY("making a symbolic link takes a privilege Windows users lack");
#ifndef _WIN32
  temp_folder outside;
  std::string target = outside.at("elsewhere");
  write_file(target, "not yours");
  write_file(source, "backup");
  ASSERT_EQ(symlink(target.c_str(), slot.c_str()), 0);
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(read_file(target), "not yours");
  struct stat st;
  ASSERT_EQ(lstat(slot.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(slot), "backup");
#endif
}

TEST_F(Disk, DanglingLinkAtTheDestinationIsReplaced) {
  POSIX_ONLY("making a symbolic link takes a privilege Windows users lack");
#ifndef _WIN32
  write_file(source, "backup");
  ASSERT_EQ(symlink(folder.at("nowhere").c_str(), slot.c_str()), 0);
  ASSERT_TRUE(copy(source, slot));
  EXPECT_FALSE(file_exists(folder.at("nowhere")));
  EXPECT_EQ(read_file(slot), "backup");
#endif
}

TEST_F(Disk, DeviceAtTheDestinationIsWrittenIntoNotReplaced) {
  write_file(source, "backup");
#ifdef _WIN32
  EXPECT_TRUE(copy(source, "NUL"));
#else
  EXPECT_TRUE(copy(source, "/dev/null"));
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
  EXPECT_EQ(folder.entries(), names{"castle.map"});
}

TEST_F(Disk, FolderAtEitherEndIsAFailedCopy) {
  write_file(source, "backup");
  ASSERT_TRUE(fs::create_directory(slot));
  EXPECT_FALSE(copy(source, slot));
  EXPECT_FALSE(copy(folder.path().string(), folder.at("other.map")));
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

TEST_F(Disk, MissingDestinationFolderIsAFailedCopy) {
  write_file(source, "backup");
  EXPECT_FALSE(copy(source, (folder.path() / "no" / "slot.map").string()));
  EXPECT_EQ(folder.entries(), names{"castle.map"});
}

TEST_F(Disk, FilesWithoutAKnownSizeAreCopiedWhole) {
  POSIX_ONLY("Windows has no /proc");
  // /proc reports a size of 0 for files that are far from empty.
  ASSERT_TRUE(copy("/proc/self/mountinfo", slot));
  EXPECT_GT(read_file(slot).size(), 0u);
}

TEST_F(Disk, SourceThatIsANamedPipeIsReadToItsEnd) {
  POSIX_ONLY("Windows has no named pipes in folders");
#ifndef _WIN32
  std::string pipe = folder.at("pipe.map");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string data(200000, 'p');
  std::thread writer([&] {
    int fd = open(pipe.c_str(), O_WRONLY);
    ssize_t written = write(fd, data.data(), data.size());
    (void)written;
    close(fd);
  });
  EXPECT_TRUE(copy(pipe, slot));
  writer.join();
  EXPECT_EQ(read_file(slot), data);
#endif
}

TEST_F(Disk, NamedPipeAtASlotIsTakenWithoutWaiting) {
  POSIX_ONLY("Windows has no named pipes in folders");
#ifndef _WIN32
  ASSERT_EQ(mkfifo(slot.c_str(), 0600), 0);
  EXPECT_TRUE(platform_disk().slot_taken(slot.c_str()));
  EXPECT_FALSE(platform_disk().slot_taken(source.c_str()));
#endif
}

TEST_F(Disk, CopyOntoExistingFileReplacesItWhole) {
  write_file(slot, std::string(100000, 'o'));
  write_file(source, "short");
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(read_file(slot), "short");
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

}  // namespace
