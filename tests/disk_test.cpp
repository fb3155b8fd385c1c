// What the platform's disk promises beyond a plain copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "backup/disk_interface.h"
#include "backup/temp_name.h"
#include "host_path_rules.h"
#include "platform/platform_disk.h"
#include "temp_folder.h"

#ifdef _WIN32
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_temp_name.h"
#include "platform/win32/win32_turn.h"
#else
#include "platform/posix/posix_slot_opens.h"
#include "platform/posix/posix_temp_file.h"
#endif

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
  // A copy into a slot of the ring.
  bool copy(const std::string& from, const std::string& to) {
    return disk.copy_file(from.c_str(), to.c_str(), destination_kind::slot) ==
           copy_outcome::copied;
  }
  // A copy to the destination the user named.
  bool copy_named(const std::string& from, const std::string& to) {
    return disk.copy_file(from.c_str(), to.c_str(), destination_kind::named) ==
           copy_outcome::copied;
  }

  // Each test's own, as each run of the program has one.
  system_disk disk;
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

#ifndef _WIN32
// As cp -p keeps it: the access time the source had before the copy read
// it, which the read itself may move on (an access time older than the
// modification time always is).
TEST_F(Disk, CopyKeepsTheAccessTimeTheSourceHadBefore) {
  write_file(source, "data");
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  ASSERT_TRUE(copy(source, slot));
  struct stat copied;
  ASSERT_EQ(stat(slot.c_str(), &copied), 0);
  EXPECT_EQ(copied.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(copied.st_mtim.tv_sec, times[1].tv_sec);
}
#endif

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

TEST_F(Disk, DeviceAtANamedDestinationIsWrittenIntoNotReplaced) {
  write_file(source, "backup");
#ifdef _WIN32
  EXPECT_TRUE(copy_named(source, "NUL"));
#else
  EXPECT_TRUE(copy_named(source, "/dev/null"));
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

// A folder is opened in one call where the kernel has openat2, and part by
// part where it has none.
bool same_call(const char* got, const char* expected) {
  return got != nullptr &&
         (strcmp(got, expected) == 0 ||
          (strcmp(expected, "openat2") == 0 && strcmp(got, "openat") == 0));
}

// A step that fails keeps its cause: the system's error and the system
// call, for a test or a debugger. A slot folder that is not there is said
// as missing where the source would open, so that the caller may make it.
TEST_F(Disk, FailedStepKeepsItsCause) {
  struct cause_case {
    const char* what;
    std::string from;
    std::string to;
    long error;
    const char* call;
    bool folder_missing;
    // Whether the cause is the source's, which the line of why names.
    bool at_source;
    destination_kind kind = destination_kind::slot;
  };
  write_file(source, "backup");
  const std::string no_folder = folder.at("no/slot.map");
  ASSERT_TRUE(fs::create_directory(folder.at("a folder")));
#ifdef _WIN32
  const cause_case at_open[] = {
      {"stream as the source", source + ":s", slot, ERROR_INVALID_NAME,
       "CreateFileA", false, true},
      {"stream as the slot", source, slot + "::$DATA", ERROR_INVALID_NAME,
       "CreateFileA", false, false},
      {"destination too long for a path", source,
       folder.at(std::string(PATH_BUF_SIZE, 'o')), ERROR_FILENAME_EXCED_RANGE,
       "CreateFileA", false, false},
      {"named destination that is the source", source, source,
       ERROR_INVALID_PARAMETER, "CreateFileA", false, false,
       destination_kind::named},
      {"missing source", folder.at("none.map"), slot, ERROR_FILE_NOT_FOUND,
       "CreateFileA", false, true},
      {"missing slot folder", source, no_folder, ERROR_FILE_NOT_FOUND,
       "CreateFileA", true, false},
      {"missing source and slot folder", folder.at("none.map"), no_folder,
       ERROR_FILE_NOT_FOUND, "CreateFileA", false, true},
      {"folder as the source", folder.path().string(), slot,
       ERROR_ACCESS_DENIED, "CreateFileA", false, true},
  };
  const char* const move_call = "MoveFileExA";
#else
  const cause_case at_open[] = {
      {"missing source", folder.at("none.map"), slot, ENOENT, "open", false,
       true},
      {"missing slot folder", source, no_folder, ENOENT, "openat2", true,
       false},
      {"missing source and slot folder", folder.at("none.map"), no_folder,
       ENOENT, "stat", false, true},
      {"folder as the source", folder.path().string(), slot, EISDIR, "open",
       false, true},
      {"folder as the source, no slot folder", folder.path().string(),
       no_folder, EISDIR, "stat", false, true},
      // A named destination is refused where a call's answer refuses it.
      {"folder as the named destination", source, folder.at("a folder"), EISDIR,
       "fstatat", false, false, destination_kind::named},
      {"source as its own named destination", source, source, EINVAL, "fstatat",
       false, false, destination_kind::named},
      {"named destination through a dangling link", source,
       folder.at("dangling"), ENOENT, "fstatat", false, false,
       destination_kind::named},
      {"named destination in no folder", source, no_folder, ENOENT, "openat2",
       false, false, destination_kind::named},
  };
  ASSERT_EQ(symlink("absent", folder.at("dangling").c_str()), 0);
  const char* const move_call = "renameat";
#endif
  for (const cause_case& c : at_open) {
    open_failure why;
    EXPECT_EQ(disk.open_copy(c.from.c_str(), c.to.c_str(), c.kind, why),
              nullptr)
        << c.what;
    EXPECT_EQ(why.cause.error, c.error) << c.what;
    EXPECT_TRUE(same_call(why.cause.failed_call, c.call))
        << c.what << ": " << why.cause.failed_call;
    EXPECT_EQ(why.folder_missing, c.folder_missing) << c.what;
    EXPECT_EQ(why.cause.at_source, c.at_source) << c.what;
    // A slot's is still to be found and said, in its folder.
    EXPECT_EQ(why.folder != nullptr, c.kind == destination_kind::slot)
        << c.what;
  }
  // A move over a folder fails at the move.
  open_failure why;
  std::unique_ptr<disk_copy> copy =
      disk.open_copy(source.c_str(), slot.c_str(), destination_kind::slot, why);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->fill_temp_file(), fill_result::whole);
  ASSERT_TRUE(fs::create_directory(folder.at("full")));
  write_file(folder.at("full/x"), "x");
  EXPECT_FALSE(copy->move_into_place(folder.at("full").c_str()));
  EXPECT_NE(copy->error().error, 0);
  EXPECT_STREQ(copy->error().failed_call, move_call);
#ifdef _WIN32
  // A fill names the call that failed, not the step's own helper.
  const auto fill_fails_at = [&](const std::string& to, long error,
                                 const char* call, HANDLE let_go_first) {
    open_failure not_opened;
    std::unique_ptr<disk_copy> named = disk.open_copy(
        source.c_str(), to.c_str(), destination_kind::named, not_opened);
    ASSERT_NE(named, nullptr) << to;
    if (let_go_first != nullptr) {
      CloseHandle(let_go_first);
    }
    EXPECT_EQ(named->fill_temp_file(), fill_result::failed) << to;
    EXPECT_EQ(named->error().error, error) << to;
    EXPECT_STREQ(named->error().failed_call, call) << to;
  };
  // So deep that not even the fewest digits fit beside the destination.
  std::string deep = folder.path().string() + "\\";
  while (deep.size() + 51 < 254) {
    deep += std::string(50, 'd') + "\\";
  }
  deep += std::string(254 - deep.size() - 1, 'e') + "\\";
  ASSERT_TRUE(fs::create_directories(deep));
  fill_fails_at(deep + "x", ERROR_FILENAME_EXCED_RANGE, "CreateFileA", nullptr);
  // A pipe written into whose reader has gone.
  const std::string pipe =
      "\\\\.\\pipe\\quolt-disk-" + std::to_string(GetCurrentProcessId());
  HANDLE reader =
      CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  fill_fails_at(pipe, ERROR_NO_DATA, "WriteFile", reader);
  // A copy whose folder was moved away cannot follow it, nor can a folder
  // alone: another folder stands at its path now, or none does.
  struct moved_case {
    const char* what;
    bool made_anew;
    long error;
  };
  const moved_case moved[] = {
      {"another folder in its place", true, ERROR_FILE_INVALID},
      {"no folder in its place", false, ERROR_FILE_NOT_FOUND},
  };
  const std::string ring = folder.at("ring");
  const std::string in_ring = ring + "\\castle0001.map";
  for (const moved_case& c : moved) {
    ASSERT_TRUE(fs::create_directory(ring)) << c.what;
    open_failure not_opened;
    std::unique_ptr<disk_copy> left = disk.open_copy(
        source.c_str(), in_ring.c_str(), destination_kind::slot, not_opened);
    ASSERT_NE(left, nullptr) << c.what;
    std::unique_ptr<disk_folder> alone = disk.open_folder(in_ring.c_str());
    fs::rename(ring, folder.at("ring.old"));
    if (c.made_anew) {
      ASSERT_TRUE(fs::create_directory(ring)) << c.what;
    }
    EXPECT_FALSE(left->confirm_folder(in_ring.c_str())) << c.what;
    EXPECT_EQ(left->error().error, c.error) << c.what;
    EXPECT_STREQ(left->error().failed_call, "CreateFileA") << c.what;
    EXPECT_FALSE(alone->follow(in_ring.c_str())) << c.what;
    EXPECT_EQ(alone->error().error, c.error) << c.what;
    EXPECT_STREQ(alone->error().failed_call, "CreateFileA") << c.what;
    fs::remove_all(ring);
    fs::remove_all(folder.at("ring.old"));
  }
#else
  // A copy whose folder was taken away cannot follow it, and says why at
  // the open of the folder its path names now; nor can a folder alone.
  ASSERT_TRUE(fs::create_directory(folder.at("gone")));
  const std::string gone = folder.at("gone/slot.map");
  std::unique_ptr<disk_copy> moved_away =
      disk.open_copy(source.c_str(), gone.c_str(), destination_kind::slot, why);
  ASSERT_NE(moved_away, nullptr);
  ASSERT_EQ(moved_away->fill_temp_file(), fill_result::whole);
  std::unique_ptr<disk_folder> alone = disk.open_folder(gone.c_str());
  fs::rename(folder.at("gone"), folder.at("went"));
  EXPECT_FALSE(moved_away->confirm_folder(gone.c_str()));
  EXPECT_EQ(moved_away->error().error, ENOENT);
  EXPECT_TRUE(same_call(moved_away->error().failed_call, "openat2"))
      << moved_away->error().failed_call;
  EXPECT_FALSE(alone->follow(gone.c_str()));
  EXPECT_EQ(alone->error().error, ENOENT);
  EXPECT_TRUE(same_call(alone->error().failed_call, "openat2"))
      << alone->error().failed_call;
  // A source that breaks while it is read says the read that broke, by
  // whichever call the kernel moved its data: this process's memory at
  // address 0 opens, but reads as EIO.
  std::unique_ptr<disk_copy> breaking = disk.open_copy(
      "/proc/self/mem", slot.c_str(), destination_kind::slot, why);
  ASSERT_NE(breaking, nullptr);
  EXPECT_EQ(breaking->fill_temp_file(), fill_result::failed);
  EXPECT_EQ(breaking->error().error, EIO);
  ASSERT_NE(breaking->error().failed_call, nullptr);
  const std::set<std::string> reads = {"copy_file_range", "sendfile", "read"};
  EXPECT_EQ(reads.count(breaking->error().failed_call), 1u)
      << breaking->error().failed_call;
#endif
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
  backup_target target;
  snprintf(target.source_dir, sizeof target.source_dir, "%s/",
           folder.path().c_str());
  copy_path(target.source_name, "castle");
  copy_path(target.backup_ext, "map");
  slot_path_former slots;
  begin_slot_paths(slots, run_settings(), target, host_path_rules());
  // In the folder open, and by whole paths, as a folder that could not be
  // opened looks.
  std::unique_ptr<disk_folder> in_folder = disk.open_folder(slot.c_str());
  EXPECT_EQ(in_folder->scan_for_free_slot(slots, 1, 1), 0);
  EXPECT_EQ(in_folder->scan_for_free_slot(slots, 1, 2), 2);
  const slot_lookup by_path = slot_lookup_of(-1, slots);
  EXPECT_EQ(scan_opening_in_order(by_path, slots, 1, 1), 0);
  EXPECT_EQ(scan_opening_in_order(by_path, slots, 1, 2), 2);
#endif
}

#ifndef _WIN32
// What may stand at a slot path besides a file; each is made at path.
struct slot_occupant {
  const char* what;
  bool (*make)(const std::string& path);
};

const slot_occupant SLOT_OCCUPANTS[] = {
    {"named pipe without a reader",
     [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    {"socket", make_socket},
    {"character device (needs root)",
     [](const std::string& path) {
       return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     }},
    {"link to a device",
     [](const std::string& path) {
       return symlink("/dev/null", path.c_str()) == 0;
     }},
};

void PrintTo(const slot_occupant& c, std::ostream* out) {
  *out << c.what;
}

class SlotOccupant : public Disk,
                     public testing::WithParamInterface<slot_occupant> {};

TEST_P(SlotOccupant, IsReplacedNeverWrittenInto) {
  const slot_occupant& c = GetParam();
  write_file(source, "backup");
  if (!c.make(slot)) {
    GTEST_SKIP() << c.what << ": cannot be made here (" << strerror(errno)
                 << ")";
  }
  EXPECT_TRUE(copy(source, slot)) << c.what;
  struct stat st;
  ASSERT_EQ(lstat(slot.c_str(), &st), 0) << c.what;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
  EXPECT_EQ(read_file(slot), "backup") << c.what;
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}))
      << c.what;
}

// Test names from what stands there: "named pipe without a reader"
// becomes NamedPipeWithoutAReader.
std::string occupant_name(const testing::TestParamInfo<slot_occupant>& c) {
  std::string name;
  bool word_start = true;
  for (const char* at = c.param.what; *at != '\0'; ++at) {
    char ch = *at;
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9');
    if (!letter) {
      word_start = true;
      continue;
    }
    name += word_start && ch >= 'a' && ch <= 'z'
                ? static_cast<char>(ch - 'a' + 'A')
                : ch;
    word_start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(WhateverStandsAtASlot, SlotOccupant,
                         testing::ValuesIn(SLOT_OCCUPANTS), occupant_name);
#endif

TEST_F(Disk, PipeWithAReaderAtASlotGetsNothing) {
  POSIX_ONLY("Windows has no named pipes in folders");
#ifndef _WIN32
  write_file(source, "backup");
  ASSERT_EQ(mkfifo(slot.c_str(), 0600), 0);
  int reader = open(slot.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(copy(source, slot));
  char got[16];
  EXPECT_LE(read(reader, got, sizeof got), 0);
  close(reader);
  EXPECT_EQ(read_file(slot), "backup");
#endif
}

TEST_F(Disk, NamedDestinationThroughALinkReplacesWhatItLeadsTo) {
  POSIX_ONLY("making a symbolic link takes a privilege Windows users lack");
#ifndef _WIN32
  temp_folder elsewhere;
  const std::string target = elsewhere.at("latest.map");
  write_file(target, "old");
  write_file(source, "backup");
  const std::string link = folder.at("latest.map");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(copy_named(source, link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string(), target);
  EXPECT_EQ(read_file(target), "backup");
  EXPECT_EQ(elsewhere.entries(), names{"latest.map"});
  EXPECT_EQ(folder.entries(), (names{"castle.map", "latest.map"}));
  // A link that leads nowhere: where it leads was never named.
  const std::string dangling = folder.at("dangling.map");
  ASSERT_EQ(symlink(elsewhere.at("absent").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(copy_named(source, dangling));
  EXPECT_EQ(elsewhere.entries(), names{"latest.map"});
  // A link to a device is written through; the link stays a link.
  const std::string to_device = folder.at("sink");
  ASSERT_EQ(symlink("/dev/null", to_device.c_str()), 0);
  EXPECT_TRUE(copy_named(source, to_device));
  EXPECT_TRUE(fs::is_symlink(to_device));
#endif
}

// A name the program gives its temporary files in this folder.
std::string marked_name(uint64_t random, size_t digits = MAX_TEMP_DIGITS) {
  char name[64];
  write_temp_name(name, TEMP_PREFIX, digits, random);
  return name;
}

// The clean-up removes only what a killed run of this program left: a file
// with a marked name, nobody's hard link, not held by a live run.
TEST_F(Disk, CleanUpRemovesOnlyLeftoversOfKilledRuns) {
  write_file(source, "backup");
  struct look_alike {
    std::string name;
    const char* what;
  };
  const look_alike kept[] = {
      {".qdeadbeef", "eight hex digits"},
      {".q20240501", "a date"},
      {".q0123456789abcdef", "sixteen hex digits"},
      {".quolt-0123456789abcdef", "the older unmarked name"},
      {".quolt-notours", "not hex"},
      {marked_name(7) + "0", "a marked name with a digit more"},
  };
  for (const look_alike& k : kept) {
    write_file(folder.at(k.name), k.what);
  }
  const std::string leftover = marked_name(0x0123456789abcdefull);
  const std::string held = marked_name(0xfedcba9876543210ull);
  const std::string folder_name = marked_name(1);
  write_file(folder.at(leftover), "partial");
  write_file(folder.at(held), "a live run's copy");
  // In a folder with room for all sixteen digits, a marked name with fewer
  // is a user's file that carries the check by chance.
  std::vector<std::string> fewer_digits;
  for (size_t digits = MIN_TEMP_DIGITS; digits < MAX_TEMP_DIGITS; digits += 2) {
    fewer_digits.push_back(marked_name(0xbeef + digits, digits));
    write_file(folder.at(fewer_digits.back()), "the user's");
  }
  fs::create_directory(folder.at(folder_name));
  names expected = {"castle.map", held, folder_name};
  for (const look_alike& k : kept) {
    expected.insert(k.name);
  }
  expected.insert(fewer_digits.begin(), fewer_digits.end());
  // A marked name that is a second link to a user's file leads to
  // someone's data.
  const std::string user_file = folder.at("notes.txt");
  write_file(user_file, "the user's notes");
  const std::string hard_link = marked_name(2);
#ifdef _WIN32
  ASSERT_TRUE(
      CreateHardLinkA(folder.at(hard_link).c_str(), user_file.c_str(), nullptr))
      << GetLastError() << " " << hard_link;
#else
  ASSERT_EQ(link(user_file.c_str(), folder.at(hard_link).c_str()), 0)
      << strerror(errno) << " " << hard_link;
#endif
  expected.insert({"notes.txt", hard_link});
#ifdef _WIN32
  // Hidden, system and read-only look-alikes stay as well.
  SetFileAttributesA(
      folder.at(".qdeadbeef").c_str(),
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  HANDLE holder = CreateFileA(folder.at(held).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
  int holder = open(folder.at(held).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  // So does a symbolic link with such a name.
  const std::string symlink_name = marked_name(3);
  fs::create_symlink(user_file, folder.at(symlink_name));
  expected.insert(symlink_name);
  // Another user's file is theirs to clean up, even for root.
  const std::string others = marked_name(4);
  write_file(folder.at(others), "another user's leftover");
  ASSERT_EQ(chown(folder.at(others).c_str(), geteuid() + 1, getegid()),
            geteuid() == 0 ? 0 : -1);
  if (geteuid() == 0) {
    expected.insert(others);
  }
#endif
  open_failure why;
  std::unique_ptr<disk_copy> copy =
      disk.open_copy(source.c_str(), slot.c_str(), destination_kind::slot, why);
  ASSERT_NE(copy, nullptr);
#ifndef _WIN32
  // A copy whose temporary file has a name, as on a filesystem that names
  // them all, looks through the whole folder: a file made without one is
  // named once its move finds the name taken, and keeps that name when the
  // move then fails.
  ASSERT_EQ(copy->fill_temp_file(), fill_result::whole);
  ASSERT_FALSE(copy->move_into_place(folder.at(folder_name).c_str()));
#endif
  copy->folder().remove_leftovers();
  copy.reset();
#ifdef _WIN32
  CloseHandle(holder);
  SetFileAttributesA(folder.at(".qdeadbeef").c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  close(holder);
#endif
  EXPECT_EQ(folder.entries(), expected);
  EXPECT_EQ(read_file(user_file), "the user's notes");
}

TEST_F(Disk, CopyOntoExistingFileReplacesItWhole) {
  write_file(slot, std::string(100000, 'o'));
  write_file(source, "short");
  ASSERT_TRUE(copy(source, slot));
  EXPECT_EQ(read_file(slot), "short");
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

// Another run in its turn on the folder of path, until this ends: on
// Windows a thread that holds the turn's mutex, as a turn is held by the
// thread that took it.
class other_run_in_turn {
 public:
  explicit other_run_in_turn(const std::string& path);
  ~other_run_in_turn();
  other_run_in_turn(const other_run_in_turn&) = delete;
  other_run_in_turn& operator=(const other_run_in_turn&) = delete;
  bool holds() const { return holds_; }

 private:
  bool holds_ = false;
#ifdef _WIN32
  static DWORD WINAPI hold(void* self);
  char name_[96] = {};
  HANDLE taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE holder_ = nullptr;
#else
  int folder_ = -1;
#endif
};

#ifdef _WIN32
other_run_in_turn::other_run_in_turn(const std::string& path) {
  folder_identity id;
  if (identify_folder_of(path.c_str(), id) &&
      turn_name(id, name_, sizeof name_)) {
    holder_ = CreateThread(nullptr, 0, hold, this, 0, nullptr);
  }
  holds_ =
      holder_ != nullptr && WaitForSingleObject(taken_, 10000) == WAIT_OBJECT_0;
}

other_run_in_turn::~other_run_in_turn() {
  SetEvent(release_);
  if (holder_ != nullptr) {
    WaitForSingleObject(holder_, INFINITE);
    CloseHandle(holder_);
  }
  CloseHandle(taken_);
  CloseHandle(release_);
}

DWORD WINAPI other_run_in_turn::hold(void* self) {
  auto* run = static_cast<other_run_in_turn*>(self);
  HANDLE turn = open_turn_mutex(run->name_);
  if (turn == nullptr) {
    return 1;
  }
  if (WaitForSingleObject(turn, INFINITE) == WAIT_OBJECT_0) {
    SetEvent(run->taken_);
    WaitForSingleObject(run->release_, INFINITE);
    ReleaseMutex(turn);
  }
  CloseHandle(turn);
  return 0;
}
#else
other_run_in_turn::other_run_in_turn(const std::string& path) {
  folder_ = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  holds_ = folder_ >= 0 && flock(folder_, LOCK_EX) == 0;
}

other_run_in_turn::~other_run_in_turn() {
  if (folder_ >= 0) {
    close(folder_);
  }
}
#endif

// The signals a disk could set up for the process: left as the system
// has them while this lives, and put back as they were after.
class signals_by_default {
 public:
#ifdef _WIN32
  // Windows has none of them.
  bool untouched() const {
    return true;
  }
#else
  signals_by_default() {
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    for (int i = 0; i < COUNT; ++i) {
      sigaction(NUMBERS[i], &by_default, &kept_[i]);
    }
  }
  ~signals_by_default() {
    for (int i = 0; i < COUNT; ++i) {
      sigaction(NUMBERS[i], &kept_[i], nullptr);
    }
  }
  // False, saying which, when one of them was set up meanwhile.
  bool untouched() const {
    for (int number : NUMBERS) {
      struct sigaction now;
      if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
        ADD_FAILURE() << strsignal(number) << " was set up";
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr int COUNT = 3;
  static constexpr int NUMBERS[COUNT] = {SIGPIPE, SIGXFSZ, SIGALRM};
  struct sigaction kept_[COUNT];
#endif
};

// The disk spends the wait for turns it was made with, the run's own: a
// busy folder ends the wait as the run's once that is spent, however long
// this one call would wait. Neither making the disk nor waiting sets up a
// signal, which the program's entry does for the whole process: a disk in
// a process that watches for nothing changes no signal of that process.
TEST(DiskTurn, WaitIsTheRunsAndSetsUpNoSignal) {
  signals_by_default signals;
  temp_folder folder;
  const std::string source = folder.at("castle.map");
  write_file(source, "data");
  other_run_in_turn other(source);
  ASSERT_TRUE(other.holds());
  {
    system_disk disk(1);
    std::unique_ptr<disk_folder> slots =
        disk.open_folder(folder.at("castle0001.map").c_str());
    ASSERT_TRUE(slots->identity().known);
    EXPECT_EQ(slots->take_turn(10), turn_result::timed_out);
  }
  EXPECT_TRUE(signals.untouched());
}

}  // namespace
