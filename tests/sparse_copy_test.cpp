// Copies of files with holes: the same bytes, and no block more than the
// source holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "gtest/gtest.h"
#include "platform/platform_disk.h"
#include "temp_folder.h"

namespace {

// The cast to off_t makes sizes and offsets built from this off_t arithmetic throughout.
constexpr off_t MIB = off_t{1} << 20;

struct data_range {
  off_t at;
  off_t length;
};

// The data ranges are the only bytes written, and everything else up to size stays a hole. Each
// range must end within size, because a write past it would make the file longer.
struct sparse_case {
  const char* name;
  off_t size;
  std::vector<data_range> data;
};

// GoogleTest finds this by argument lookup. Without it, a failing test would show the parameter as
// raw bytes.
void PrintTo(const sparse_case& c, std::ostream* out) {
  *out << c.name;
}

// ftruncate sets the full length without writing anything, so the file starts as one hole and only
// the listed ranges are then given blocks.
bool make_sparse_file(const std::string& path, const sparse_case& c) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, c.size) != 0) {
    return false;
  }
  for (const data_range& range : c.data) {
    std::string bytes(static_cast<size_t>(range.length), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The letter depends on the offset in the file, not in the range: the range at 7 MIB + 4096
      // = 7344128 starts with 'm', since 7344128 % 26 is 12. Data copied to a wrong place is thus
      // likely to differ, and no data byte is the zero that a hole reads as.
      bytes[i] =
          static_cast<char>('a' + (static_cast<size_t>(range.at) + i) % 26);
    }
    if (pwrite(fd, bytes.data(), bytes.size(), range.at) !=
        static_cast<ssize_t>(bytes.size())) {
      return false;
    }
  }
  // Filesystems that allocate late may not count blocks in st_blocks until the data is flushed,
  // and the test measures the source right after this.
  return fsync(fd) == 0 && close(fd) == 0;
}

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

class SparseCopy : public testing::TestWithParam<sparse_case> {};

TEST_P(SparseCopy, SameBytesAndNoMoreBlocks) {
  const sparse_case& c = GetParam();
  temp_folder folder;
  std::string source = folder.at("sparse.map");
  std::string copy = folder.at("sparse0001.map");
  ASSERT_TRUE(make_sparse_file(source, c));
  struct stat before = stat_of(source);
  if (before.st_blocks * 512 >= before.st_size) {
    GTEST_SKIP() << "the filesystem of " << folder.path() << " keeps no holes";
  }

  system_disk disk;
  ASSERT_EQ(
      disk.copy_file(source.c_str(), copy.c_str(), destination_kind::slot),
      copy_outcome::copied);

  struct stat after = stat_of(copy);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_LE(after.st_blocks, before.st_blocks)
      << "the holes were filled: " << after.st_blocks * 512 << " bytes for "
      << before.st_blocks * 512;
  EXPECT_TRUE(read_file(copy) == read_file(source)) << "the bytes differ";
}

const std::vector<sparse_case> sparse_cases = {
    {"DataAtTheStart", 16 * MIB, {{0, 64 << 10}}},
    {"DataInTheMiddle", 16 * MIB, {{7 * MIB + 4096, 64 << 10}}},
    {"DataAtTheEnd", 16 * MIB, {{16 * MIB - (64 << 10), 64 << 10}}},
    {"DataEverywhereEndingInAHole",
     16 * MIB,
     {{0, 4096}, {3 * MIB, 128 << 10}, {9 * MIB + 1, 5000}}},
    {"OnlyAHole", 8 * MIB, {}},
};

INSTANTIATE_TEST_SUITE_P(Files, SparseCopy, testing::ValuesIn(sparse_cases),
                         [](const testing::TestParamInfo<sparse_case>& file) {
                           return std::string(file.param.name);
                         });

// A descriptor handed over for writing is a stream: each copy follows the
// one before it, holes as zeros, whether the descriptor appends or not.
// Data written at the source's offsets would land packed at the end of an
// appending one, and the next file's copy over the head of the last.
TEST(SparseCopy, CopiesToAHandedOverDescriptorFollowEachOther) {
  const sparse_case sparse = {"", 4 * MIB, {{0, 4096}, {3 * MIB, 5000}}};
  struct opened_as {
    const char* shell;
    int flag;
  };
  for (const opened_as mode : {opened_as{"3>", O_TRUNC}, {"3>>", O_APPEND}}) {
    temp_folder folder;
    std::string first = folder.at("sparse.map");
    std::string second = folder.at("solid.map");
    std::string stream = folder.at("stream");
    ASSERT_TRUE(make_sparse_file(first, sparse));
    write_file(second, "the second file");
    struct stat before = stat_of(first);
    if (before.st_blocks * 512 >= before.st_size) {
      GTEST_SKIP() << "the filesystem of " << folder.path()
                   << " keeps no holes";
    }
    // Not close-on-exec, as a descriptor the shell hands over is.
    int fd = open(stream.c_str(), O_WRONLY | O_CREAT | mode.flag, 0644);
    ASSERT_GE(fd, 0);
    const std::string to = "/dev/fd/" + std::to_string(fd);
    system_disk disk;
    for (const std::string& source : {first, second}) {
      EXPECT_EQ(
          disk.copy_file(source.c_str(), to.c_str(), destination_kind::named),
          copy_outcome::copied)
          << source << " through " << mode.shell;
    }
    close(fd);
    EXPECT_TRUE(read_file(stream) == read_file(first) + read_file(second))
        << "the copies do not follow each other through " << mode.shell;
  }
}

// A file with no hole goes the usual way and is copied whole.
TEST(SparseCopy, FileWithoutHolesIsCopiedWhole) {
  temp_folder folder;
  std::string source = folder.at("solid.map");
  std::string copy = folder.at("solid0001.map");
  std::string bytes(3 * MIB + 17, 'q');
  write_file(source, bytes);
  system_disk disk;
  ASSERT_EQ(
      disk.copy_file(source.c_str(), copy.c_str(), destination_kind::slot),
      copy_outcome::copied);
  EXPECT_TRUE(read_file(copy) == bytes);
}

}  // namespace
