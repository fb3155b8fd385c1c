#ifndef QUOLT_TESTS_FAULT_FIXTURE_H_
#define QUOLT_TESTS_FAULT_FIXTURE_H_

// What the tests of faults from outside the program share: the program run
// from a copy another user can reach, in a folder of the test's own.

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_runner.h"
#include "temp_folder.h"

// For the cases that run the program as another user, as they must when
// the tests run as root.
#define REQUIRE_UNPRIVILEGED_RUNNER() \
  if (!unprivileged_can_run())        \
  GTEST_SKIP() << "user " << runner_uid() << " cannot start " << program

class FaultInjection : public testing::Test {
 protected:
  // The program is run from a copy that another user can reach: the build
  // may sit below a closed folder such as /root.
  void SetUp() override {
    const std::filesystem::perms open = std::filesystem::perms::owner_all |
                                        std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec |
                                        std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec;
    std::filesystem::permissions(folder.path(), open);
    std::filesystem::permissions(tools.path(), open);
    std::filesystem::copy_file(QUOLT_EXE, program);
    std::filesystem::permissions(program, open);
  }

  // Runs the program in dir with the given faults and checks how it ended.
  void run(const std::vector<std::string>& args, const std::string& printed,
           const fault_setup& setup = {}) {
    started_program started =
        start_with_faults(program, args, dir.string(), setup);
    program_result result = finish_program(started);
    EXPECT_EQ(after_banner(result.out), printed);
    EXPECT_EQ(result.status, 0);
  }

  bool unprivileged_can_run() {
    fault_setup setup;
    setup.unprivileged = true;
    started_program started =
        start_with_faults(program, {}, dir.string(), setup);
    return finish_program(started).status == 1;
  }

  // The runner may write in path: needed where it runs unprivileged.
  static void hand_over(const std::filesystem::path& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), runner_uid(), runner_uid()), 0);
    }
  }

  // dir emptied for the next case of a table; dir itself stays, as it may
  // be a mount point.
  void empty_folder() {
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::filesystem::remove_all(entry.path());
    }
  }

  void put(const std::string& name, const std::string& bytes) {
    write_file((dir / name).string(), bytes);
  }

  // castle.map's slots 1 to last, each holding "old n", but for the gap
  // (0 for none).
  void put_ring_with_gap(int last, int gap) {
    for (int n = 1; n <= last; ++n) {
      if (n != gap) {
        put(slot_name("castle", n, "map"), "old " + std::to_string(n));
      }
    }
  }

  temp_folder folder;
  temp_folder tools;
  std::filesystem::path dir = folder.path();
  std::string program = tools.at("quolt");
};

// Whether strace is installed and may trace here.
bool strace_works();

// For the cases that inject system-call faults with strace.
#define REQUIRE_STRACE() \
  if (!strace_works())   \
  GTEST_SKIP() << "needs strace, able to trace here (apt-get install strace)"

// The pid of the program that strace, started as tracer, runs.
pid_t traced_child(pid_t tracer);

// Whether pid runs the program at path.
bool runs_program(pid_t pid, const std::string& path);

// The pid of the program at path that strace, started as tracer, runs,
// once it runs it (strace's first child may be its own short test of
// ptrace); 0 when it does not within a second.
pid_t traced_program(pid_t tracer, const std::string& path);

// The number of the program's own nth call of kind that names name,
// counted as strace counts for when=, in a trace of that kind's calls; 0
// when there is none.
int call_number(const std::string& calls, const std::string& kind,
                const std::string& name, int nth = 1);

#endif  // QUOLT_TESTS_FAULT_FIXTURE_H_
