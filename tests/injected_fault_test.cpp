// System-call faults and holds injected with strace: a failing call, a
// stop or a kill at each step of a backup leaves what the steps promise.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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

class InjectedFault : public FaultInjection {
 protected:
  // strace's options for a fault at the n-th flush of dir itself: only the
  // calls on that folder are traced, so its flushes are counted alone.
  std::vector<std::string> at_folder_flush(int n, const std::string& fault) {
    return {"-P", dir.string(), "-e",
            "inject=fsync:" + fault + ":when=" + std::to_string(n)};
  }

  // The run under strace with options, whose fault must be reached.
  void run_injected(const std::vector<std::string>& options,
                    const std::vector<std::string>& args,
                    const std::string& printed) {
    const std::string trace = tools.at("injected-trace");
    program_result result =
        run_under_strace(options, program, args, dir.string(), trace);
    EXPECT_EQ(after_banner(result.out), printed);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(read_file(trace).find("(INJECTED)"), std::string::npos)
        << options.back() << " was never reached";
  }
};

// made, and once the copy is in place. (The copy's own flush is another
// file's, and may be another thread's.)
TEST_F(InjectedFault, FolderFlushFailingStillCountsTheCopy) {
  REQUIRE_STRACE();
  struct flush_case {
    int folder_flush;
    const char* fault;
    std::string printed;
  };
  const std::string backed_up = backed_up_line("castle.map", "castle0002.map");
  const flush_case cases[] = {
      // The gap's flush: after a power cut the slot cleared may be back,
      // which nothing else would tell the user.
      {1, "error=EIO",
       backed_up + "Error: could not flush to disk: castle0003.map\n" +
           COMPLETE},
      {2, "error=EIO",
       backed_up + "Error: could not flush to disk: castle0002.map\n" +
           COMPLETE},
      // A filesystem that cannot sync a folder says so (ENOTSUP is
      // EOPNOTSUPP here): its renames are done all the same, and there is
      // nothing to say.
      {1, "error=EINVAL", backed_up + COMPLETE},
      {2, "error=EINVAL", backed_up + COMPLETE},
      {1, "error=EOPNOTSUPP", backed_up + COMPLETE},
      {2, "error=EOPNOTSUPP", backed_up + COMPLETE},
  };
  for (const flush_case& c : cases) {
    empty_dir();
    put("castle.map", "new");
    put("castle0001.map", "one");
    put("castle0003.map", "oldest");
    run_injected(at_folder_flush(c.folder_flush, c.fault), {"castle.map"},
                 c.printed);
    snapshot expected = {{"castle.map", "new"},
                         {"castle0001.map", "one"},
                         {"castle0002.map", "new"}};
    EXPECT_EQ(take_snapshot(dir), expected)
        << c.folder_flush << ", " << c.fault;
  }
  // A wrap of a full ring gives up slot 1 first, and slot 2 only once that
  // is on disk: a flush that fails there ends the copy before slot 2 goes,
  // as a cut between the two would leave the next run before the newest
  // backup. The gap's flush after it fails as above, and is said the same.
  // A copy of the folder that wraps nothing goes on.
  struct wrap_case {
    int folder_flush;
    std::vector<std::string> listed;
    std::string printed;
  };
  const wrap_case wraps[] = {
      {1,
       {"castle.map"},
       failed_line("castle.map", "castle0001.map") + COMPLETE},
      {2,
       {"castle.map"},
       backed_up_line("castle.map", "castle0001.map") +
           "Error: could not flush to disk: castle0002.map\n" + COMPLETE},
      {1,
       {"castle.map", "fort.map"},
       failed_line("castle.map", "castle0001.map") +
           backed_up_line("fort.map", "fort0001.map") + COMPLETE},
  };
  for (const wrap_case& c : wraps) {
    empty_dir();
    put("castle.map", "new");
    put("fort.map", "fort");
    put_ring_with_gap(3, 0);
    std::vector<std::string> args = {"-max", "3"};
    args.insert(args.end(), c.listed.begin(), c.listed.end());
    run_injected(at_folder_flush(c.folder_flush, "error=EIO"), args, c.printed);
    const snapshot after = take_snapshot(dir);
    EXPECT_EQ(after.count("castle0002.map"), c.folder_flush == 1 ? 1u : 0u)
        << c.folder_flush;
    EXPECT_EQ(after.count("fort0001.map"), c.listed.size() - 1)
        << c.folder_flush;
  }
}

// A file written in place through a descriptor handed over for writing is
// flushed before its line, and a flush that fails is said: a line for a
// copy never flushed would claim what a power cut may take back.
TEST_F(InjectedFault, FileWrittenInPlaceIsFlushedBeforeItsLine) {
  REQUIRE_STRACE();
  put("a.map", "the map");
  const std::string line = "exec \"$1\" -out /dev/fd/3 a.map 3>b.map";
  const std::string trace = tools.at("trace");
  for (bool failing : {false, true}) {
    std::vector<std::string> options = {"-e", "trace=fsync,fdatasync"};
    if (failing) {
      options = {"-e", "inject=fsync,fdatasync:error=EIO"};
    }
    program_result result = run_under_strace(
        options, "/bin/sh", {"-c", line, "sh", program}, dir.string(), trace);
    EXPECT_EQ(
        after_banner(result.out),
        backed_up_line("a.map", "/dev/fd/3") +
            (failing ? "Error: could not flush to disk: /dev/fd/3\n" : "") +
            COMPLETE)
        << failing;
    EXPECT_NE(read_file(trace).find(failing ? "(INJECTED)" : "fsync("),
              std::string::npos)
        << read_file(trace);
    EXPECT_EQ(read_file((dir / "b.map").string()), "the map");
  }
}

// A run killed at each step of a wrap onto slot 1 of a full ring: of two
// slots, where the copy must take a name of its own to replace slot 1; of
// three, where slot 1 is given up first and the copy linked in its place.
// The next two runs leave no temporary file behind.
TEST_F(InjectedFault, KillAtAnyStepOfAWrapLeavesNothingAfterTheNextRuns) {
  REQUIRE_STRACE();
  struct wrap_case {
    int max_backups;
    std::vector<std::vector<std::string>> kills;
  };
  const wrap_case cases[] = {
      {2,
       {
           // The copy's own flush, the first of any thread.
           {"-e", "inject=fsync:signal=SIGKILL:when=1"},
           {"-e", "inject=flock:signal=SIGKILL:when=1"},
           {"-e", "inject=unlinkat:signal=SIGKILL:when=1"},
           at_folder_flush(1, "signal=SIGKILL"),
           {"-e", "inject=linkat:signal=SIGKILL:when=1"},
           {"-e", "inject=linkat:signal=SIGKILL:when=2"},
           {"-e", "inject=renameat,renameat2:signal=SIGKILL:when=1"},
           at_folder_flush(2, "signal=SIGKILL"),
       }},
      {3,
       {
           {"-e", "inject=unlinkat:signal=SIGKILL:when=1"},
           at_folder_flush(1, "signal=SIGKILL"),
           {"-e", "inject=unlinkat:signal=SIGKILL:when=2"},
           at_folder_flush(2, "signal=SIGKILL"),
           {"-e", "inject=linkat:signal=SIGKILL:when=1"},
           at_folder_flush(3, "signal=SIGKILL"),
       }},
  };
  for (const wrap_case& c : cases) {
    const std::vector<std::string> args = {
        "-max", std::to_string(c.max_backups), "castle.map"};
    for (const std::vector<std::string>& kill : c.kills) {
      const std::string kill_at =
          kill.back() + " of " + std::to_string(c.max_backups);
      empty_dir();
      put("castle.map", "new");
      for (int n = 1; n <= c.max_backups; ++n) {
        put(slot_name("castle", n), "old " + std::to_string(n));
      }
      const std::string trace = tools.at("trace");
      program_result killed =
          run_under_strace(kill, program, args, dir.string(), trace);
      EXPECT_NE(read_file(trace).find("killed by SIGKILL"), std::string::npos)
          << kill_at << " was never reached";
      for (int i = 0; i < 2; ++i) {
        run_program(program, args, dir.string());
      }
      for (const auto& [name, bytes] : take_snapshot(dir)) {
        EXPECT_TRUE(name == "castle.map" || name.rfind("castle000", 0) == 0)
            << kill_at << " left " << name;
      }
    }
  }
}

// Five files of one folder, asked to stop at each stage of the run: the
// files and lines are those of one run per file stopped at one of them.
// Asked while a file is read, that copy goes unsaid with its temporary
// file, those before it are made and said, and none after it is begun;
// asked later, every copy is made and said. The run ends as the signal
// ends a program, without its completion line.
TEST_F(InjectedFault, StopAskedAtAnyStageLeavesWhatRunsOfOneFileLeave) {
  REQUIRE_STRACE();
  struct stop_case {
    std::string injected;
    int signal_number;
    // How many of the files are backed up.
    int made;
  };
  // Each file's temporary file is locked once, while it is filled; the
  // folder's turn is the flock after them.
  const std::string moves = "linkat,renameat,renameat2";
  const stop_case cases[] = {
      {"flock:signal=SIGINT:when=1", SIGINT, 0},
      {"flock:signal=SIGINT:when=3", SIGINT, 2},
      {"flock:signal=SIGTERM:when=5", SIGTERM, 4},
      {"flock:signal=SIGHUP:when=6", SIGHUP, 5},
      {moves + ":signal=SIGINT:when=1", SIGINT, 5},
      {moves + ":signal=SIGTERM:when=4", SIGTERM, 5},
      {"fsync:signal=SIGINT:when=1", SIGINT, 5},
  };
  const std::vector<std::string> files = {"a", "b", "c", "d", "e"};
  std::vector<std::string> args;
  for (const std::string& name : files) {
    args.push_back(name + ".map");
  }
  for (const stop_case& c : cases) {
    empty_dir();
    snapshot expected;
    std::string lines;
    for (size_t i = 0; i < files.size(); ++i) {
      put(args[i], files[i]);
      expected[args[i]] = files[i];
      if (static_cast<int>(i) < c.made) {
        expected[slot_name(files[i], 1)] = files[i];
        lines += backed_up_line(args[i], slot_name(files[i], 1));
      }
    }
    const std::string trace = tools.at("trace");
    program_result result = run_under_strace(
        {"-e", "inject=" + c.injected}, program, args, dir.string(), trace);
    EXPECT_EQ(result.status, 128 + c.signal_number) << c.injected;
    EXPECT_EQ(after_banner(result.out), lines) << c.injected;
    EXPECT_EQ(take_snapshot(dir), expected) << c.injected;
  }
}

// After a request to stop, the run makes the copies filled before it, and
// their flushes may take long: a second request, of another kind, ends the
// run at once, before any of their lines. Here the first (SIGINT) comes
// while b.map is filled, and the second (SIGTERM) while a.map's data is
// held on its way to the disk. A second request held back as the first
// is would let the run go on to the end.
TEST_F(InjectedFault, SecondStopOfAnotherKindEndsTheRunAtOnce) {
  REQUIRE_STRACE();
  put("a.map", "a");
  put("b.map", "b");
  const std::string trace = tools.at("trace");
  fault_setup setup;
  setup.time_limit_seconds = 60;
  started_program tracer = start_with_faults(
      installed("strace"),
      {"-f", "-qq", "-o", trace, "-e", "inject=flock:signal=SIGINT:when=2",
       "-e", "inject=fsync:delay_enter=3000000", program, "a.map", "b.map"},
      dir.string(), setup);
  ASSERT_GT(tracer.pid, 0);
  // strace's first child may be its own short test of ptrace.
  pid_t run = 0;
  for (int i = 0; i < 500 && !runs_program(run, program); ++i) {
    usleep(2000);
    run = traced_child(tracer.pid);
  }
  // Inside the first flush's hold, after the fills.
  ASSERT_TRUE(wait_until_in_call(run, {SYS_fsync}));
  ASSERT_TRUE(signal_process(run, SIGTERM));
  program_result result = finish_program(tracer);
  EXPECT_NE(read_file(trace).find("+++ killed by SIGTERM"), std::string::npos)
      << read_file(trace);
  EXPECT_EQ(after_banner(result.out), "");
}

// A source changed while it is copied is read again from its start: one
// changed once, while its first read is held, is backed up as it stands
// after the change.
TEST_F(InjectedFault, SourceChangedDuringItsCopyIsReadAgain) {
  REQUIRE_STRACE();
  put("castle.map", "first");
  fault_setup setup;
  setup.time_limit_seconds = 60;
  started_program tracer = start_with_faults(
      installed("strace"),
      {"-f", "-qq", "-o", "/dev/null", "-P", (dir / "castle.map").string(),
       "-e", "inject=copy_file_range:delay_exit=3000000:when=1", program,
       "castle.map"},
      dir.string(), setup);
  ASSERT_GT(tracer.pid, 0);
  pid_t run = 0;
  for (int i = 0; i < 500 && !runs_program(run, program); ++i) {
    usleep(2000);
    run = traced_child(tracer.pid);
  }
  ASSERT_TRUE(wait_until_in_call(run, {SYS_copy_file_range}));
  put("castle.map", "second, and longer");
  program_result result = finish_program(tracer);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "castle0001.map") + COMPLETE);
  EXPECT_EQ(read_file((dir / "castle0001.map").string()), "second, and longer");
}

// The number of the program's own call of kind that names name, counted
// as strace counts for when=, in a trace of that kind's calls.
int call_number(const std::string& calls, const std::string& kind,
                const std::string& name) {
  const std::string run = calls.substr(0, calls.find(' '));
  int number = 0;
  size_t from = 0;
  for (size_t end; (end = calls.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = calls.substr(from, end - from);
    // strace pads the pid to a width of its own.
    const size_t call = line.find_first_not_of(' ', run.size());
    if (line.rfind(run, 0) == 0 && call != std::string::npos &&
        line.compare(call, kind.size() + 1, kind + "(") == 0) {
      ++number;
      if (line.find("\"" + name + "\"") != std::string::npos) {
        return number;
      }
    }
  }
  return 0;
}

// A run stopped in its turn, after choosing slot 4 (at its look at slot
// 5), whose folder is renamed away and made anew with another run's slots
// 1 to 4 before it goes on: its copy fails, and neither folder gets it.
// A run that followed its old folder would print "backed up to
// F/ring0004.map", where the other run's copy stands, while its own went
// into the folder renamed away.
TEST_F(InjectedFault, RunResumedAfterItsFolderWasReplacedMakesNoFalseLine) {
  REQUIRE_STRACE();
  const fs::path f = dir / "F";
  auto lay_out = [&] {
    fs::remove_all(f);
    fs::remove_all(dir / "F.old");
    fs::create_directories(f);
    put("F/ring.map", "mine");
    for (int n = 1; n <= 3; ++n) {
      put("F/" + slot_name("ring", n), "old " + std::to_string(n));
    }
  };
  lay_out();
  const std::string trace = tools.at("trace");
  run_under_strace({"-e", "trace=openat"}, program, {"F/ring.map"},
                   dir.string(), trace);
  const int look_at_5 = call_number(read_file(trace), "openat", "ring0005.map");
  ASSERT_GT(look_at_5, 0) << read_file(trace);
  lay_out();
  fault_setup setup;
  setup.time_limit_seconds = 60;
  const std::string stops = tools.at("stops");
  started_program tracer = start_with_faults(
      installed("strace"),
      {"-f", "-qq", "-o", stops, "-e", "trace=openat", "-e",
       "inject=openat:signal=SIGSTOP:when=" + std::to_string(look_at_5),
       program, "F/ring.map"},
      dir.string(), setup);
  ASSERT_GT(tracer.pid, 0);
  pid_t run = 0;
  bool stopped = false;
  for (int i = 0; i < 2500 && !stopped; ++i) {
    usleep(2000);
    run = runs_program(run, program) ? run : traced_child(tracer.pid);
    stopped = read_file(stops).find("--- stopped by SIGSTOP ---") !=
              std::string::npos;
  }
  ASSERT_TRUE(stopped) << "the run never stopped at its look at slot 5";
  ASSERT_TRUE(runs_program(run, program));
  fs::rename(f, dir / "F.old");
  fs::create_directories(f);
  for (int n = 1; n <= 4; ++n) {
    put("F/" + slot_name("ring", n), "other " + std::to_string(n));
  }
  const snapshot others = take_snapshot(f);
  ASSERT_TRUE(signal_process(run, SIGCONT));
  program_result result = finish_program(tracer);
  EXPECT_EQ(after_banner(result.out),
            failed_line("F/ring.map", "F/ring0004.map") + COMPLETE);
  EXPECT_EQ(take_snapshot(f), others);
  EXPECT_FALSE(fs::exists(dir / "F.old" / "ring0004.map"));
}

// Killed at each move of a batch whose files lie in two folders, the
// first folder's copies (a, b, e) moved in and said, as far as the order
// allows, before the second's begin: backups may be left made and unsaid,
// never a line for one not made.
TEST_F(InjectedFault, KillBetweenTheMovesOfABatchLeavesNoUntrueLine) {
  REQUIRE_STRACE();
  const std::vector<std::string> args = {"a.map", "b.map", "sub/c.map",
                                         "sub/d.map", "e.map"};
  for (int when = 1; when <= 5; ++when) {
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    for (const std::string& source : args) {
      put(source, source);
    }
    const std::string kill_at =
        "inject=linkat,renameat,renameat2:signal=SIGKILL:when=" +
        std::to_string(when);
    program_result result =
        run_under_strace({"-e", kill_at}, program, args, dir.string());
    EXPECT_EQ(result.status, 128 + SIGKILL) << kill_at;
    snapshot after = take_snapshot(dir);
    const std::vector<copy_line> lines = copy_lines(result.out);
    for (const copy_line& line : lines) {
      EXPECT_TRUE(line.backed_up) << kill_at << ": " << line.slot;
      EXPECT_EQ(after[line.slot], line.source) << kill_at << ": " << line.slot;
    }
    // The first folder's lines are printed once its copies are in place.
    EXPECT_EQ(lines.size(), when >= 4 ? 2u : 0u) << kill_at;
  }
}

// A run held at one of its folder flushes and killed there, as a kill or a
// crash between the steps would end it; then the next run. Every backup
// survives but the oldest, and the ring keeps its gap.
TEST_F(InjectedFault, RunKilledBetweenTheStepsCostsAtMostTheOldestBackup) {
  REQUIRE_STRACE();
  struct kill_case {
    int held_at;          // the folder's flush
    const char* reached;  // what the folder shows once the run is there
    snapshot after_next_run;
  };
  const kill_case cases[] = {
      {1,
       "castle0004.map",
       {{"castle.map", "next"},
        {"castle0001.map", "one"},
        {"castle0002.map", "two"},
        {"castle0003.map", "next"},
        {"castle0005.map", "old five"}}},
      {2,
       "castle0003.map",
       {{"castle.map", "next"},
        {"castle0001.map", "one"},
        {"castle0002.map", "two"},
        {"castle0003.map", "new"},
        {"castle0004.map", "next"}}},
  };
  for (const kill_case& c : cases) {
    empty_dir();
    put("castle.map", "new");
    put("castle0001.map", "one");
    put("castle0002.map", "two");
    put("castle0004.map", "old four");
    put("castle0005.map", "old five");
    std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
    for (const std::string& option :
         at_folder_flush(c.held_at, "delay_exit=20000000")) {
      args.push_back(option);
    }
    args.insert(args.end(), {program, "-max", "5", "castle.map"});
    started_program started =
        start_with_faults(installed("strace"), args, dir.string(), {});
    // Slot 4 goes when the gap is made; slot 3 comes with the move.
    bool gap_step = std::string(c.reached) == "castle0004.map";
    for (int wait = 0; wait < 2000; ++wait) {
      if (fs::exists(dir / c.reached) != gap_step) {
        break;
      }
      usleep(5000);
    }
    pid_t traced = traced_child(started.pid);
    ASSERT_GT(traced, 0) << c.held_at;
    ASSERT_TRUE(wait_until_in_call(traced, {SYS_fsync})) << c.held_at;
    // The tracer holds the run stopped; its end takes the run with it.
    signal_process(traced, SIGKILL);
    signal_process(started.pid, SIGKILL);
    finish_program(started);
    for (int wait = 0; wait < 2000 && signal_process(traced, 0); ++wait) {
      usleep(5000);
    }
    put("castle.map", "next");
    run({"-max", "5", "castle.map"},
        backed_up_line("castle.map",
                       gap_step ? "castle0003.map" : "castle0004.map") +
            COMPLETE);
    EXPECT_EQ(take_snapshot(dir), c.after_next_run) << c.held_at;
  }
}

// Every call of the copy's own kinds fails in turn, the first, the second
// and so on until the run no longer reaches that many, in a run of two
// files of one folder: whatever fails, each file gets exactly one line, its
// success line or its error line; a slot said to be backed up holds that
// copy; a slot is its old self or a whole copy; the gap after the newest
// backup stays; and no temporary file is left.
TEST_F(InjectedFault, EveryCallOfTheCopyFailingInTurn) {
  REQUIRE_STRACE();
  // Not openat: a slot that cannot be opened counts as free, by rule.
  const char* const calls[] = {
      "write",  "copy_file_range", "fsync",  "rename", "renameat", "renameat2",
      "linkat", "lseek",           "fchmod", "close",  "unlinkat", "flock"};
  struct listing {
    std::vector<std::string> switches;
    std::vector<std::string> listed;
  };
  // Two rings of one folder, and one ring of one slot listed twice, whose
  // second copy replaces the first's.
  const listing listings[] = {{{}, {"castle.map", "keep.map"}},
                              {{"-max", "1"}, {"castle.map", "castle.map"}}};
  int injected = 0;
  for (const listing& run : listings) {
    const std::vector<std::string>& listed = run.listed;
    std::vector<std::string> args = run.switches;
    args.insert(args.end(), listed.begin(), listed.end());
    const bool ring_of_one = !run.switches.empty();
    for (const char* call : calls) {
      for (int when = 1; when <= 80; ++when) {
        empty_dir();
        put("castle.map", "new");
        put("keep.map", "kept");
        put("castle0001.map", "one");
        put("castle0003.map", "oldest");
        const std::string fault = std::string("inject=") + call +
                                  ":error=EIO:when=" + std::to_string(when);
        const std::string trace = tools.at("trace");
        program_result result =
            run_under_strace({"-e", "trace=" + std::string(call), "-e", fault},
                             program, args, dir.string(), trace);
        if (read_file(trace).find("(INJECTED)") == std::string::npos) {
          break;
        }
        ++injected;
        snapshot after = take_snapshot(dir);
        const std::vector<copy_line> lines = copy_lines(result.out);
        // A line whose own write to the output failed is not there to read,
        // and a fault in the loader ends the run before it begins (status
        // 127, nothing printed); any other fault leaves a run that ends as
        // it should, with its completion line and status 0.
        const std::string traced = read_file(trace);
        size_t hit = traced.find("(INJECTED)");
        size_t line_start = traced.rfind('\n', hit);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        const bool never_began = result.status == 127 && result.out.empty();
        const std::string hit_call =
            traced.substr(line_start, hit - line_start);
        // Under the sanitizers a write may be theirs (UBSan tests memory
        // through a pipe), which the program never makes.
        const bool sanitizers_write =
            SANITIZED && hit_call.find("write(") != std::string::npos &&
            hit_call.find("write(1,") == std::string::npos;
        const bool output_failed =
            never_began || sanitizers_write ||
            hit_call.find("write(1,") != std::string::npos;
        // The run is alone, so no fault may make it wait for itself.
        EXPECT_EQ(result.out.find("busy for"), std::string::npos) << fault;
        if (!output_failed) {
          EXPECT_EQ(result.status, 0) << fault << "\n" << result.out;
          EXPECT_NE(result.out.find(console_text(COMPLETE)), std::string::npos)
              << fault << "\n"
              << result.out;
          ASSERT_EQ(lines.size(), listed.size()) << fault << "\n" << result.out;
          for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].source, listed[i]) << fault;
          }
        }
        for (size_t i = 0; i < lines.size(); ++i) {
          const std::string copy =
              lines[i].source == "castle.map" ? "new" : "kept";
          if (lines[i].backed_up) {
            EXPECT_EQ(after[lines[i].slot], copy)
                << fault << ": " << lines[i].slot;
          } else {
            EXPECT_TRUE(after.count(lines[i].slot) == 0 ||
                        lines[i].slot == "castle0001.map")
                << fault << ": a failed copy left " << lines[i].slot;
          }
        }
        EXPECT_EQ(after["castle.map"], "new") << fault;
        EXPECT_EQ(after["keep.map"], "kept") << fault;
        for (const auto& [name, bytes] : after) {
          EXPECT_TRUE(name == "castle.map" || name == "keep.map" ||
                      name.rfind("castle000", 0) == 0 ||
                      name.rfind("keep000", 0) == 0)
              << fault << " left " << name;
        }
        if (ring_of_one) {
          EXPECT_TRUE(after["castle0001.map"] == "one" ||
                      after["castle0001.map"] == "new")
              << fault;
          continue;
        }
        EXPECT_EQ(after["castle0001.map"], "one") << fault;
        const bool not_cleared =
            result.out.find("Error: could not delete castle0003.map") !=
            std::string::npos;
        if (after.count("castle0002.map") != 0) {
          EXPECT_EQ(after["castle0002.map"], "new") << fault;
          // A backup in slot 2 has its gap after it, or says it has not.
          EXPECT_TRUE(after.count("castle0003.map") == 0 || not_cleared)
              << fault;
        } else if (after.count("castle0003.map") != 0) {
          EXPECT_EQ(after["castle0003.map"], "oldest") << fault;
        }
      }
    }
  }
  // The sweep is only worth something while the faults reach the run.
  EXPECT_GT(injected, 20);
}

// Faults before the rename: the copy fails and the folder is as it was.
TEST_F(InjectedFault, FailureBeforeTheRenameLeavesEverythingAsItWas) {
  REQUIRE_STRACE();
  const char* const faults[] = {
      // The copy's own flush.
      "inject=fsync:error=EIO:when=1",
      // The rewind after the probe for holes, which moved the source's
      // offset: the copy would hold the source's end alone.
      "inject=lseek:error=EIO:when=3",
  };
  for (const char* fault : faults) {
    empty_dir();
    put("castle.map", "new");
    put("castle0001.map", "one");
    put("castle0003.map", "oldest");
    snapshot before = take_snapshot(dir);
    run_injected({"-e", fault}, {"castle.map"},
                 failed_line("castle.map", "castle0002.map") + COMPLETE);
    EXPECT_EQ(take_snapshot(dir), before) << fault;
  }
}

TEST_F(InjectedFault, FilesystemsThatKeepNoModesOrTimesStillGetTheBackup) {
  REQUIRE_STRACE();
  const char* const refusals[] = {
      "inject=fchmod:error=ENOSYS",        "inject=fchmod:error=EPERM",
      "inject=fchmod:error=EOPNOTSUPP",    "inject=utimensat:error=ENOSYS",
      "inject=utimensat:error=EOPNOTSUPP",
  };
  for (const char* refusal : refusals) {
    empty_dir();
    put("castle.map", "new");
    run_injected({"-e", refusal}, {"-max", "1", "castle.map"},
                 backed_up_line("castle.map", "castle0001.map") + COMPLETE);
    EXPECT_EQ(read_file((dir / "castle0001.map").string()), "new") << refusal;
  }
  // Any other failure to set them is still a failed copy.
  put("castle0001.map", "one");
  snapshot before = take_snapshot(dir);
  run_injected({"-e", "inject=fchmod:error=EIO"}, {"-max", "1", "castle.map"},
               failed_line("castle.map", "castle0001.map") + COMPLETE);
  EXPECT_EQ(take_snapshot(dir), before);
}

// A backup in a new folder survives a power cut only with the folder's
// name: a flush of the parent that fails is said as the slot's own is.
TEST_F(InjectedFault, NewPerFileFolderIsFlushedInItsParent) {
  REQUIRE_STRACE();
  put("castle.map", "new");
  const std::string trace = tools.at("trace");
  program_result result =
      run_under_strace({"-e", "trace=mkdir,mkdirat,fsync"}, program,
                       {"-dir", "castle.map"}, dir.string(), trace);
  ASSERT_EQ(result.status, 0);
  // The folder is made in its parent, opened, and the parent is flushed.
  std::string calls = read_file(trace);
  size_t made = calls.find("mkdirat(");
  ASSERT_NE(made, std::string::npos) << calls;
  ASSERT_NE(calls.find("\"castle\"", made), std::string::npos) << calls;
  size_t fd_start = made + strlen("mkdirat(");
  std::string fd = calls.substr(fd_start, calls.find(',', fd_start) - fd_start);
  size_t flushed = calls.find("fsync(" + fd + ")", made);
  EXPECT_NE(flushed, std::string::npos) << calls;
  // That flush is the run's first.
  EXPECT_EQ(calls.find("fsync("), flushed) << calls;
  fs::remove_all(dir / "castle");
  run_injected(at_folder_flush(1, "error=EIO"), {"-dir", "castle.map"},
               backed_up_line("castle.map", "castle/castle0001.map") +
                   "Error: could not flush to disk: castle/castle0001.map\n" +
                   COMPLETE);
  EXPECT_EQ(read_file((dir / "castle/castle0001.map").string()), "new");
}

// Where the filesystem makes anonymous temporary files, a killed run
// leaves none, so the folder is never listed for leftovers.
TEST_F(InjectedFault, FolderIsNotListedWhereTemporaryFilesHaveNoName) {
  REQUIRE_STRACE();
  put("castle.map", "new");
  const std::string trace = tools.at("trace");
  program_result result =
      run_under_strace({"-e", "trace=getdents64,openat"}, program,
                       {"castle.map"}, dir.string(), trace);
  ASSERT_EQ(result.status, 0);
  const std::string calls = read_file(trace);
  const size_t made = calls.find("O_TMPFILE");
  const std::string line =
      made == std::string::npos
          ? ""
          : calls.substr(made, calls.find('\n', made) - made);
  if (line.empty() || line.find("= -1") != std::string::npos) {
    GTEST_SKIP() << "this filesystem makes no anonymous temporary files";
  }
  EXPECT_EQ(calls.find("getdents64"), std::string::npos) << calls;
  EXPECT_EQ(read_file((dir / "castle0001.map").string()), "new");
}

}  // namespace
