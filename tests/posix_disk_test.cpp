// What the POSIX disk promises beyond a plain copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "backup/disk_interface.h"
#include "temp_folder.h"

namespace {

using names = std::set<std::string>;

class PosixDisk : public testing::Test {
 protected:
  bool copy(const std::string& from, const std::string& to) {
    return platform_disk().copy_file(from.c_str(), to.c_str());
  }

  temp_folder folder;
  // Both paths are built from folder, so they must be declared after it: members are initialised
  // in declaration order.
  std::string source = folder.at("castle.map");
  std::string slot = folder.at("castle0001.map");
};

TEST_F(PosixDisk, CopyKeepsPermissionBitsAndModificationTime) {
  write_file(source, "data");
  chmod(source.c_str(), 0640);
  // The first entry is the access time, the second the modification time. The odd nanoseconds
  // catch a copy that keeps whole seconds only.
  const struct timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
  utimensat(AT_FDCWD, source.c_str(), times, 0);
  ASSERT_TRUE(copy(source, slot));
  struct stat st;
  ASSERT_EQ(stat(slot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(PosixDisk, SetIdBitsAreNotCopied) {
  write_file(source, "data");
  // 06755 is 0755 with the set-user-ID and set-group-ID bits added; only the 0755 may reach the
  // copy.
  chmod(source.c_str(), 06755);
  ASSERT_TRUE(copy(source, slot));
  struct stat st;
  ASSERT_EQ(stat(slot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(PosixDisk, LinkAtTheDestinationIsReplacedAndItsTargetNeverWritten) {
  temp_folder outside;
  std::string target = outside.at("elsewhere");
  write_file(target, "not yours");
  write_file(source, "backup");
  ASSERT_EQ(symlink(target.c_str(), slot.c_str()), 0);
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(read_file(target), "not yours");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link left there and report a regular file
  // all the same.
  ASSERT_EQ(lstat(slot.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(slot), "backup");
}

TEST_F(PosixDisk, DanglingLinkAtTheDestinationIsReplaced) {
  write_file(source, "backup");
  ASSERT_EQ(symlink(folder.at("nowhere").c_str(), slot.c_str()), 0);
  ASSERT_TRUE(copy(source, slot));
  // Creating the slot by opening it through the link would have made this file.
  EXPECT_FALSE(file_exists(folder.at("nowhere")));
  EXPECT_EQ(read_file(slot), "backup");
}

TEST_F(PosixDisk, DeviceAtTheDestinationIsWrittenIntoNotReplaced) {
  write_file(source, "backup");
  EXPECT_TRUE(copy(source, "/dev/null"));
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(PosixDisk, FolderAtEitherEndIsAFailedCopy) {
  write_file(source, "backup");
  ASSERT_EQ(mkdir(slot.c_str(), 0755), 0);
  EXPECT_FALSE(copy(source, slot));
  EXPECT_FALSE(copy(folder.path().string(), folder.at("other.map")));
  // Neither other.map nor a temporary file may be left behind by the failed copies.
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

TEST_F(PosixDisk, MissingDestinationFolderIsAFailedCopy) {
  write_file(source, "backup");
  EXPECT_FALSE(copy(source, folder.at("no/such/slot.map")));
  EXPECT_EQ(folder.entries(), names{"castle.map"});
}

TEST_F(PosixDisk, FilesWithoutAKnownSizeAreCopiedWhole) {
  // /proc reports a size of 0 for files that are far from empty.
  ASSERT_TRUE(copy("/proc/self/mountinfo", slot));
  EXPECT_GT(read_file(slot).size(), 0u);
}

TEST_F(PosixDisk, SourceThatIsANamedPipeIsReadToItsEnd) {
  std::string pipe = folder.at("pipe.map");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // More than a Linux pipe holds by default (65536 bytes), so the writer needs a thread of its
  // own: its open waits for a reader, and its write for the copy to drain the pipe.
  std::string data(200000, 'p');
  std::thread writer([&] {
    int fd = open(pipe.c_str(), O_WRONLY);
    ssize_t written = write(fd, data.data(), data.size());
    (void)written;
    close(fd);
  });
  // EXPECT and not ASSERT: returning early would destroy the writer unjoined, which ends the whole
  // test program.
  EXPECT_TRUE(copy(pipe, slot));
  writer.join();
  EXPECT_EQ(read_file(slot), data);
}

TEST_F(PosixDisk, NamedPipeAtASlotIsTakenWithoutWaiting) {
  ASSERT_EQ(mkfifo(slot.c_str(), 0600), 0);
  // No writer has the pipe open, so a plain blocking open for reading would hang here. The source
  // is never created in this test, hence the false below.
  EXPECT_TRUE(platform_disk().can_open_for_reading(slot.c_str()));
  EXPECT_FALSE(platform_disk().can_open_for_reading(source.c_str()));
}

TEST_F(PosixDisk, CopyOntoExistingFileReplacesItWhole) {
  // Longer than the new content, so that writing over it without truncating would leave a tail of
  // o's.
  write_file(slot, std::string(100000, 'o'));
  write_file(source, "short");
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(read_file(slot), "short");
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

}  // namespace
