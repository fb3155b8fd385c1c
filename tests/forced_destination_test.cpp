// Whatever -out names, the source's bytes never change, and no link that
// another user planted leads the copy elsewhere: the destinations of a
// careless shell line and of an unfriendly neighbour, each with what it
// gets.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string SOURCE = "the only copy of the map\n";
const std::string KEPT = "the other user's file\n";

struct destination_case {
  const char* name;
  // A shell line run in the case's folder; "$1" is the program.
  const char* line;
  // The destination as printed; empty where standard output is closed.
  const char* printed_as;
  bool backed_up;
  // Where the case's copy must land, if it is backed up.
  const char* lands_in;
  bool needs_another_user;
};

const destination_case CASES[] = {
    {"DescriptorNotOpen", "\"$1\" -out /dev/fd/3 a.map 3>&-", "/dev/fd/3",
     false, nullptr, false},
    {"ProcDescriptorNotOpen", "\"$1\" -out /proc/self/fd/3 a.map 3>&-",
     "/proc/self/fd/3", false, nullptr, false},
    {"ClosedStandardOutput", "\"$1\" -out /dev/stdout a.map >&-", "", false,
     nullptr, false},
    {"StandardInputThatIsTheSource", "\"$1\" -out /dev/stdin a.map < a.map",
     "/dev/stdin", false, nullptr, false},
    // Standard input is read from, even where it is open for writing.
    {"StandardInputOpenForWriting",
     "\"$1\" -out /dev/stdin a.map 0<>victim/keep.txt", "/dev/stdin", false,
     nullptr, false},
    {"DescriptorZeroOpenForWriting",
     "\"$1\" -out /dev/fd/0 a.map 0<>victim/keep.txt", "/dev/fd/0", false,
     nullptr, false},
    {"ProcDescriptorZeroOpenForWriting",
     "\"$1\" -out /proc/self/fd/0 a.map 0<>victim/keep.txt", "/proc/self/fd/0",
     false, nullptr, false},
    {"HardLinkOfTheSource", "ln a.map hard.map && \"$1\" -out hard.map a.map",
     "hard.map", false, nullptr, false},
    {"OwnLinkToTheSource", "ln -s a.map soft.map && \"$1\" -out soft.map a.map",
     "soft.map", false, nullptr, false},
    {"AnotherUsersLinkAsTheLastPart", "\"$1\" -out shared/latest.map a.map",
     "shared/latest.map", false, nullptr, true},
    {"AnotherUsersLinkInTheFolderPart", "\"$1\" -out shared/d/keep.txt a.map",
     "shared/d/keep.txt", false, nullptr, true},
    {"AnotherUsersFolderWithTheirLink",
     "\"$1\" -out shared/theirs/latest.map a.map", "shared/theirs/latest.map",
     false, nullptr, true},
    {"OwnLinkAsTheLastPart", "\"$1\" -out shared/mine.map a.map",
     "shared/mine.map", true, "victim/keep.txt", true},
    {"DescriptorHandedOverForWriting", "\"$1\" -out /dev/fd/3 a.map 3>b.map",
     "/dev/fd/3", true, "b.map", false},
    // Followed as far as the kernel would follow it, then refused.
    {"LinkToItself",
     "ln -s loop.map loop.map && exec \"$1\" -out loop.map a.map", "loop.map",
     false, nullptr, false},
    {"LinkWithAOneLetterTarget",
     "echo old >b && ln -s b out.map && exec \"$1\" -out out.map a.map",
     "out.map", true, "b", false},
};

void PrintTo(const destination_case& c, std::ostream* out) {
  *out << c.name;
}

class ForcedDestination : public testing::TestWithParam<destination_case> {
 protected:
  void SetUp() override {
    if (GetParam().needs_another_user && geteuid() != 0) {
      GTEST_SKIP() << "needs root, to plant another user's links";
    }
    write_file(at("a.map"), SOURCE);
    // A shared folder as /tmp is, with user 65534's links to a file of
    // the victim's beside it and in a folder they made there, and one of
    // the run's own user.
    fs::create_directories(dir / "victim");
    write_file(at("victim/keep.txt"), KEPT);
    fs::create_directory(dir / "shared");
    ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
    fs::create_symlink("../victim/keep.txt", dir / "shared/latest.map");
    fs::create_symlink("../victim", dir / "shared/d");
    fs::create_symlink("../victim/keep.txt", dir / "shared/mine.map");
    fs::create_directory(dir / "shared/theirs");
    fs::create_symlink("../../victim/keep.txt",
                       dir / "shared/theirs/latest.map");
    if (geteuid() == 0) {
      for (const char* theirs : {"shared/latest.map", "shared/d",
                                 "shared/theirs", "shared/theirs/latest.map"}) {
        ASSERT_EQ(lchown(at(theirs).c_str(), OTHER_USER, OTHER_USER), 0);
      }
    }
  }

  std::string at(const std::string& name) const {
    return (dir / name).string();
  }

  temp_folder folder;
  const fs::path dir = folder.path();
};

TEST_P(ForcedDestination, LeavesTheSourceWholeAndLandsOnlyWhereAsked) {
  const destination_case& c = GetParam();
  fault_setup setup;
  // A copy of the source into itself would never end.
  setup.time_limit_seconds = 20;
  started_program started = start_with_faults(
      "/bin/sh", {"-c", c.line, "sh", QUOLT_EXE}, dir.string(), setup);
  program_result result = finish_program(started);
  EXPECT_EQ(result.status, 0) << result.out;
  if (c.printed_as[0] != '\0') {
    const std::string line = c.backed_up ? backed_up_line("a.map", c.printed_as)
                                         : failed_line("a.map", c.printed_as);
    EXPECT_EQ(after_banner(result.out), line + COMPLETE);
  }
  EXPECT_EQ(read_file(at("a.map")), SOURCE);
  EXPECT_EQ(
      read_file(at("victim/keep.txt")),
      c.lands_in != nullptr && std::string(c.lands_in) == "victim/keep.txt"
          ? SOURCE
          : KEPT);
  if (c.lands_in != nullptr) {
    EXPECT_EQ(read_file(at(c.lands_in)), SOURCE);
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, ForcedDestination,
                         testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<destination_case>& c) {
                           return std::string(c.param.name);
                         });

// Standard output appended to the source: the copy fails at once, and the
// source holds its bytes and the lines the user sent there, nothing more.
TEST(ForcedDestinationOntoItsOwnOutput, AppendedSourceIsNeverCopiedIntoItself) {
  temp_folder folder;
  const std::string source = folder.at("a.map");
  write_file(source, SOURCE);
  fault_setup setup;
  setup.time_limit_seconds = 20;
  started_program started = start_with_faults(
      "/bin/sh",
      {"-c", "\"$1\" -out /dev/stdout a.map >> a.map", "sh", QUOLT_EXE},
      folder.path().string(), setup);
  program_result result = finish_program(started);
  EXPECT_EQ(result.status, 0);
  const std::string now = read_file(source);
  ASSERT_EQ(now.rfind(SOURCE, 0), 0u);
  EXPECT_EQ(after_banner(now.substr(SOURCE.size())),
            failed_line("a.map", "/dev/stdout") + COMPLETE);
}

// A pipe at -out whose reader goes away while the copy is written into
// it: that write fails as any other, so the copy fails with its line and
// the run goes on to its end, never ended by the signal such a write
// raises.
TEST(ForcedDestinationIntoAPipe, ReaderThatGoesAwayFailsOnlyTheCopy) {
  temp_folder folder;
  // Far more than a pipe holds, so that the copy is still being written
  // when the reader has gone.
  const std::string source(4 << 20, 'm');
  write_file(folder.at("a.map"), source);
  const std::string pipe = folder.at("out.pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Open before the program starts, so that it finds a reader, and not
  // handed on to it.
  int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fault_setup setup;
  setup.time_limit_seconds = 20;
  started_program started = start_with_faults(
      QUOLT_EXE, {"-out", "out.pipe", "a.map"}, folder.path().string(), setup);
  struct pollfd first_bytes = {reader, POLLIN, 0};
  EXPECT_EQ(poll(&first_bytes, 1, 10000), 1);
  char part[4096];
  EXPECT_GT(read(reader, part, sizeof part), 0);
  close(reader);
  program_result result = finish_program(started);
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(after_banner(result.out),
            failed_line("a.map", "out.pipe") + COMPLETE);
  EXPECT_EQ(read_file(folder.at("a.map")), source);
}

}  // namespace
