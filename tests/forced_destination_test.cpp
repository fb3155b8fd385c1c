// Whatever -out names, the source's bytes never change, and no link that
// another user planted leads the copy elsewhere: the destinations of a
// careless shell line and of an unfriendly neighbour, each with what it
// gets.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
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

// In a folder where others may rename, what the run checked at -out is
// swapped by another user for their link to the victim's file while the
// run is held at the call that uses it: the copy lands where the checked
// entry leads, or fails, never in the victim's file. A link read again
// by its name, or a device opened again by its name through whatever
// stands there, would hand the write to the other user.
struct swap_case {
  const char* name;
  const char* out;
  // The call held while the swap is made: the first of its kind, or the
  // first that names named.
  const char* held_call;
  long held_number;
  const char* named;
  bool backed_up;
  // Where the copy must land, if it is backed up.
  const char* lands_in;
};

const swap_case SWAP_CASES[] = {
    {"OwnLinkReadAfterItsCheck", "w/latest.map", "readlinkat", SYS_readlinkat,
     nullptr, true, "mine/target.txt"},
    {"DeviceOpenedAfterItsCheck", "w/sink", "openat", SYS_openat, "sink", false,
     nullptr},
};

// Renames from to to in folder as another user.
bool rename_as_other_user(int folder, const char* from, const char* to) {
  pid_t child = fork();
  if (child == 0) {
    bool renamed = setgroups(0, nullptr) == 0 && setgid(OTHER_USER) == 0 &&
                   setuid(OTHER_USER) == 0 &&
                   renameat(folder, from, folder, to) == 0;
    _exit(renamed ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ForcedDestinationSwap : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root, to swap entries as another user";
    }
    REQUIRE_STRACE();
  }

  // The run's own link and device node in w, where anyone may rename, and
  // the other user's link to the victim's file beside them.
  void lay_out() {
    fs::remove_all(dir);
    fs::create_directories(dir / "victim");
    fs::create_directories(dir / "mine");
    write_file(at("a.map"), SOURCE);
    write_file(at("victim/keep.txt"), KEPT);
    write_file(at("mine/target.txt"), "the run's own target\n");
    fs::create_directory(dir / "w");
    ASSERT_EQ(chmod(at("w").c_str(), 0777), 0);
    fs::create_symlink("../mine/target.txt", dir / "w/latest.map");
    ASSERT_EQ(mknod(at("w/sink").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_symlink("../victim/keep.txt", dir / "w/evil");
    ASSERT_EQ(lchown(at("w/evil").c_str(), OTHER_USER, OTHER_USER), 0);
  }

  std::string at(const std::string& name) const {
    return (dir / name).string();
  }

  std::vector<std::string> traced(const std::vector<std::string>& options,
                                  const std::string& trace,
                                  const std::string& out) const {
    std::vector<std::string> args = {
        "-f", "-qq",
        "-o", trace,
        "-E", "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {QUOLT_EXE, "-out", out, "a.map"});
    return args;
  }

  temp_folder folder;
  temp_folder tools;
  const fs::path dir = folder.path() / "run";
};

TEST_F(ForcedDestinationSwap, SwapAfterTheCheckNeverSteersTheCopy) {
  for (const swap_case& c : SWAP_CASES) {
    lay_out();
    const std::string trace = tools.at("trace");
    int when = 1;
    if (c.named != nullptr) {
      fault_setup counting;
      counting.time_limit_seconds = 20;
      started_program counted = start_with_faults(
          installed("strace"),
          traced({"-e", std::string("trace=") + c.held_call}, trace, c.out),
          dir.string(), counting);
      finish_program(counted);
      when = call_number(read_file(trace), c.held_call, c.named);
      ASSERT_GT(when, 0) << c.name << read_file(trace);
      lay_out();
    }
    fault_setup setup;
    setup.time_limit_seconds = 60;
    started_program tracer = start_with_faults(
        installed("strace"),
        traced({"-e", std::string("inject=") + c.held_call +
                          ":delay_enter=3000000:when=" + std::to_string(when)},
               "/dev/null", c.out),
        dir.string(), setup);
    ASSERT_GT(tracer.pid, 0) << c.name;
    pid_t run = 0;
    for (int i = 0; i < 500 && !runs_program(run, QUOLT_EXE); ++i) {
      usleep(2000);
      run = traced_child(tracer.pid);
    }
    ASSERT_TRUE(wait_until_in_call(run, {c.held_number})) << c.name;
    int w = open(at("w").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    EXPECT_TRUE(rename_as_other_user(
        w, "evil", fs::path(c.out).filename().string().c_str()))
        << c.name;
    close(w);
    // Made while the run was still held, or the case shows nothing.
    EXPECT_TRUE(wait_until_in_call(run, {c.held_number}, 0.5)) << c.name;
    program_result result = finish_program(tracer);
    EXPECT_EQ(after_banner(result.out),
              (c.backed_up ? backed_up_line("a.map", c.out)
                           : failed_line("a.map", c.out)) +
                  COMPLETE)
        << c.name;
    EXPECT_EQ(read_file(at("victim/keep.txt")), KEPT) << c.name;
    if (c.lands_in != nullptr) {
      EXPECT_EQ(read_file(at(c.lands_in)), SOURCE) << c.name;
    }
  }
}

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

}  // namespace
