// System-call faults and holds injected with strace: a failing call, a
// stop or a kill at each step of a backup leaves what the steps promise.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string OLD_VERSION = "old version\n";
const std::string NEW_VERSION = "new version\n";
// What a destination held before, longer than either version.
const std::string HELD_LONGER = "a longer file held here before\n";

class InjectedFault : public FaultInjection {
 protected:
  // strace's options for a fault at the n-th flush of dir itself: only the
  // calls on that folder are traced, so its flushes are counted alone.
  std::vector<std::string> at_folder_flush(int n, const std::string& fault) {
    return {"-P", dir.string(), "-e",
            "inject=fsync:" + fault + ":when=" + std::to_string(n)};
  }

  // The run that copies a.map to printed_as, written in place, checked
  // with its flush and with that flush failing: the copy is at read_back
  // either way, and the line after it says whether it is on disk.
  void expect_flushed_in_place(const std::string& command,
                               const std::vector<std::string>& args,
                               const std::string& printed_as,
                               const std::string& read_back) {
    put("a.map", "the map");
    const std::string trace = tools.at("trace");
    for (bool failing : {false, true}) {
      std::vector<std::string> options = {"-y", "-e", "trace=fsync,fdatasync"};
      if (failing) {
        options = {"-e", "inject=fsync,fdatasync:error=EIO"};
      }
      write_file(read_back, "-------");
      program_result result =
          run_under_strace(options, command, args, dir.string(), trace);
      EXPECT_EQ(
          after_banner(result.out),
          backed_up_line("a.map", printed_as) +
              (failing ? "Error: could not flush to disk: " + printed_as + "\n"
                       : "") +
              COMPLETE)
          << failing;
      EXPECT_NE(read_file(trace).find(failing ? "(INJECTED)"
                                              : "<" + read_back + ">)"),
                std::string::npos)
          << read_file(trace);
      EXPECT_EQ(read_file(read_back).substr(0, 7), "the map");
    }
  }

  // The program's process among tracer's descendants, once the trace says
  // that a process stopped at an injected SIGSTOP; 0 when none does.
  pid_t stopped_program(pid_t tracer, const std::string& trace) {
    bool stopped = false;
    for (int i = 0; i < 2500 && !stopped; ++i) {
      usleep(2000);
      stopped = read_file(trace).find("--- stopped by SIGSTOP ---") !=
                std::string::npos;
    }
    std::vector<pid_t> below = {tracer};
    for (size_t i = 0; stopped && i < below.size(); ++i) {
      if (runs_program(below[i], program)) {
        return below[i];
      }
      const std::string p = std::to_string(below[i]);
      std::istringstream children(
          read_file("/proc/" + p + "/task/" + p + "/children"));
      for (pid_t child = 0; children >> child;) {
        below.push_back(child);
      }
    }
    return 0;
  }

  // Runs line in sh under strace, stopped at the second call ends_copy,
  // with castle.map rewritten from OLD_VERSION to rewritten meanwhile, its
  // modification time as it was (with NEW_VERSION, its size too: only its
  // change time tells). A fault given fails a call on the file also_at.
  void run_with_source_rewritten(const std::string& line,
                                 const std::string& ends_copy,
                                 program_result& result,
                                 const std::string& rewritten = NEW_VERSION,
                                 const std::string& fault = "",
                                 const std::string& also_at = "") {
    const std::string source = (dir / "castle.map").string();
    const std::string stops = tools.at("stops");
    put("castle.map", OLD_VERSION);
    fs::remove(stops);
    fault_setup setup;
    setup.time_limit_seconds = 60;
    std::vector<std::string> options = {
        "-f", "-qq",
        "-o", stops,
        "-P", source,
        "-e", "trace=read,copy_file_range,sendfile,ftruncate",
        "-e", "inject=" + ends_copy + ":signal=SIGSTOP:when=2"};
    if (!fault.empty()) {
      options.insert(options.end(),
                     {"-P", (dir / also_at).string(), "-e", fault});
    }
    options.insert(options.end(), {"/bin/sh", "-c", line, "sh", program});
    started_program tracer =
        start_with_faults(installed("strace"), options, dir.string(), setup);
    ASSERT_GT(tracer.pid, 0);
    const pid_t run = stopped_program(tracer.pid, stops);
    ASSERT_GT(run, 0) << "the run never stopped at its copy";
    struct stat before = {};
    struct stat after = {};
    ASSERT_EQ(stat(source.c_str(), &before), 0);
    write_file(source, rewritten);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // The clock of change times may tick coarsely: the times are put
    // back until the change time has moved on, as a later rewrite's would.
    bool changed = false;
    for (int i = 0; i < 1000 && !changed; ++i) {
      if (i > 0) {
        usleep(1000);
      }
      ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
      ASSERT_EQ(stat(source.c_str(), &after), 0);
      changed = after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    }
    ASSERT_TRUE(changed) << "the filesystem's change time stood still";
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_TRUE(signal_process(run, SIGCONT));
    result = finish_program(tracer);
  }

  // Whether the run that tracer traces ends by itself within ten seconds,
  // as its tracer then does; one that does not is killed, and its tracer
  // ends with it. The tracer is left to be waited for.
  static bool traced_run_ends(const started_program& tracer) {
    for (int i = 0; i < 1000; ++i) {
      siginfo_t ended = {};
      if (waitid(P_PID, static_cast<id_t>(tracer.pid), &ended,
                 WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == tracer.pid) {
        return true;
      }
      usleep(10000);
    }
    signal_process(traced_child(tracer.pid), SIGKILL);
    return false;
  }

  // The run under strace with options, whose fault must be reached;
  // printed holds standard error's lines too where setup puts them there.
  void run_injected(const std::vector<std::string>& options,
                    const std::vector<std::string>& args,
                    const std::string& printed, const fault_setup& setup = {}) {
    const std::string trace = tools.at("injected-trace");
    program_result result =
        run_under_strace(options, program, args, dir.string(), trace, setup);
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
           "quolt: castle0003.map: Input/output error\n" + COMPLETE},
      {2, "error=EIO",
       backed_up + "Error: could not flush to disk: castle0002.map\n" +
           "quolt: castle0002.map: Input/output error\n" + COMPLETE},
      // A filesystem that cannot sync a folder says so (ENOTSUP is
      // EOPNOTSUPP here): its renames are done all the same, and there is
      // nothing to say.
      {1, "error=EINVAL", backed_up + COMPLETE},
      {2, "error=EINVAL", backed_up + COMPLETE},
      {1, "error=EOPNOTSUPP", backed_up + COMPLETE},
      {2, "error=EOPNOTSUPP", backed_up + COMPLETE},
  };
  // Each failed flush is followed by why, on standard error.
  fault_setup saying_why;
  saying_why.error_into_output = true;
  for (const flush_case& c : cases) {
    empty_folder();
    put("castle.map", "new");
    put("castle0001.map", "one");
    put("castle0003.map", "oldest");
    run_injected(at_folder_flush(c.folder_flush, c.fault), {"castle.map"},
                 c.printed, saying_why);
    snapshot expected = {{"castle.map", "new"},
                         {"castle0001.map", "one"},
                         {"castle0002.map", "new"}};
    EXPECT_EQ(take_snapshot(dir), expected)
        << c.folder_flush << ", " << c.fault;
  }
  // A wrap of a full ring gives up slot 1 first, and slot 2 only once that
  // is on disk: a flush that fails there leaves that order unknown, so the
  // gap is said as not on disk, as when the gap's own flush fails; the copy
  // is made either way, and so is a copy of the folder that wraps nothing,
  // whose own gap, flushed later, is not said (here fort0003.map, where
  // fort's slots 1 and 3 stand).
  struct wrap_case {
    int folder_flush;
    std::vector<std::string> listed;
    bool fort_ring;
    std::string printed;
  };
  const std::string wrapped =
      backed_up_line("castle.map", "castle0001.map") +
      "Error: could not flush to disk: castle0002.map\n" +
      "quolt: castle0002.map: Input/output error\n";
  const wrap_case wraps[] = {
      {1, {"castle.map"}, false, wrapped + COMPLETE},
      {2, {"castle.map"}, false, wrapped + COMPLETE},
      {1,
       {"castle.map", "fort.map"},
       false,
       wrapped + backed_up_line("fort.map", "fort0001.map") + COMPLETE},
      {1,
       {"castle.map", "fort.map"},
       true,
       wrapped + backed_up_line("fort.map", "fort0002.map") + COMPLETE},
  };
  for (const wrap_case& c : wraps) {
    empty_folder();
    put("castle.map", "new");
    put("fort.map", "fort");
    if (c.fort_ring) {
      put("fort0001.map", "fort 1");
      put("fort0003.map", "fort 3");
    }
    put_ring_with_gap(3, 0);
    std::vector<std::string> args = {"-max", "3"};
    args.insert(args.end(), c.listed.begin(), c.listed.end());
    run_injected(at_folder_flush(c.folder_flush, "error=EIO"), args, c.printed,
                 saying_why);
    const snapshot after = take_snapshot(dir);
    EXPECT_EQ(after.count("castle0002.map"), 0u) << c.folder_flush;
    EXPECT_EQ(after.at("castle0001.map"), "new") << c.folder_flush;
    EXPECT_EQ(after.at("castle0003.map"), "old 3") << c.folder_flush;
    if (c.listed.size() > 1) {
      EXPECT_EQ(after.at(c.fort_ring ? "fort0002.map" : "fort0001.map"),
                "fort");
      EXPECT_EQ(after.count("fort0003.map"), 0u);
    } else {
      EXPECT_EQ(after.count("fort0001.map"), 0u);
    }
  }
}

// A file written in place through a descriptor handed over for writing is
// flushed before its line, and a flush that fails is said: a line for a
// copy never flushed would claim what a power cut may take back.
TEST_F(InjectedFault, FileWrittenInPlaceIsFlushedBeforeItsLine) {
  REQUIRE_STRACE();
  expect_flushed_in_place(
      "/bin/sh",
      {"-c", "exec \"$1\" -out /dev/fd/3 a.map 3>b.map", "sh", program},
      "/dev/fd/3", (dir / "b.map").string());
}

// A copy written in place whose destination cannot be looked at is never
// said as made where it may not be. Where it starts (what stands there,
// how far it reaches, whether it appends) must be known, or it could not
// be taken back if its source changed under it: it fails, and nothing is
// written. Whether it must be flushed must be known too: it is then said
// as not on disk. The faults hit the destination's own calls alone: its
// second stat (the first is its check when it is opened), its fourth
// fcntl (the flags of the descriptor the copy writes through), and its
// third stat (before the flush).
TEST_F(InjectedFault, CopyInPlaceWhoseDestinationCannotBeToldIsNotSaidAsMade) {
  REQUIRE_STRACE();
  const std::string io_error = "quolt: /dev/fd/3: Input/output error\n";
  const struct {
    const char* fault;
    const char* hits;
    std::string printed;
    std::string left;
  } faults[] = {{"inject=newfstatat:error=EIO:when=2", "newfstatat(",
                 failed_line("castle.map", "/dev/fd/3") + io_error, ""},
                {"inject=fcntl:error=EIO:when=4", "F_GETFL",
                 failed_line("castle.map", "/dev/fd/3") + io_error, ""},
                {"inject=newfstatat:error=EIO:when=3", "newfstatat(",
                 backed_up_line("castle.map", "/dev/fd/3") +
                     "Error: could not flush to disk: /dev/fd/3\n" + io_error,
                 "new"}};
  const std::string held = (dir / "b.map").string();
  for (const auto& f : faults) {
    empty_folder();
    put("castle.map", "new");
    put("b.map", "");
    const std::string trace = tools.at("trace");
    fault_setup saying_why;
    saying_why.error_into_output = true;
    program_result result = run_under_strace(
        {"-P", held, "-e", f.fault}, "/bin/sh",
        {"-c", "exec \"$1\" -out /dev/fd/3 castle.map 3>b.map", "sh", program},
        dir.string(), trace, saying_why);
    const std::string traced = read_file(trace);
    const size_t hit = traced.find("(INJECTED)");
    ASSERT_NE(hit, std::string::npos) << f.fault << " was never reached";
    const size_t line_start = traced.rfind('\n', hit) + 1;
    ASSERT_NE(traced.substr(line_start, hit - line_start).find(f.hits),
              std::string::npos)
        << f.fault << " hit another call:\n"
        << traced;
    EXPECT_EQ(after_banner(result.out), f.printed + COMPLETE) << f.fault;
    EXPECT_EQ(read_file(held), f.left) << f.fault;
  }
}

// A loop device attached for one test, detached after it.
struct loop_device {
  explicit loop_device(const std::string& image, const std::string& folder)
      : folder_(folder) {
    program_result loop =
        run_program(installed("losetup"), {"--find", "--show", image}, folder_);
    path = loop.status == 0 ? loop.out.substr(0, loop.out.find('\n')) : "";
  }
  ~loop_device() {
    if (!path.empty()) {
      run_program(installed("losetup"), {"-d", path}, folder_);
    }
  }
  std::string path;

 private:
  std::string folder_;
};

// A block device at -out is written in place, and so flushed before its
// line as a file is: a device's writes may sit in its cache as a file's do.
// A source rewritten during its copy is written again from the device's
// start, so that the device never holds half of each version.
TEST_F(InjectedFault, BlockDeviceAtOutIsFlushedAndWholeAsAFileWrittenInPlace) {
  REQUIRE_STRACE();
  if (geteuid() != 0 || installed("losetup").empty()) {
    GTEST_SKIP() << "needs root and losetup, to attach a loop device "
                    "(apt-get install mount)";
  }
  const std::string image = tools.at("device.img");
  write_file(image, "");
  fs::resize_file(image, 1 << 20);
  loop_device device(image, tools.path().string());
  if (device.path.empty()) {
    GTEST_SKIP() << "cannot attach a loop device here (needs loop devices)";
  }
  expect_flushed_in_place(program, {"-out", device.path, "a.map"}, device.path,
                          device.path);
  program_result result;
  run_with_source_rewritten("exec \"$1\" -out " + device.path + " castle.map",
                            "sendfile", result);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", device.path) + COMPLETE);
  EXPECT_EQ(read_file(device.path).substr(0, NEW_VERSION.size()), NEW_VERSION);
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
      empty_folder();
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
    empty_folder();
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
  const pid_t run = traced_program(tracer.pid, program);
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
  const pid_t run = traced_program(tracer.pid, program);
  ASSERT_TRUE(wait_until_in_call(run, {SYS_copy_file_range}));
  put("castle.map", "second, and longer");
  program_result result = finish_program(tracer);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "castle0001.map") + COMPLETE);
  EXPECT_EQ(read_file((dir / "castle0001.map").string()), "second, and longer");
}

// A request that comes just before a call begins to block, after the
// last look for one, is let in where it ends nothing: here the call after
// it opens a pipe at -out that no program reads. The run is woken again
// until that call ends, as the first request was meant to end it, and
// ends with the copy unsaid. (The descriptors the run counts are given
// back in the last call before the destination is looked at.) So it is
// with the run held 100 ms at each look at a path on its way to the open:
// a single wake-up would be spent before the open blocks.
TEST_F(InjectedFault, StopJustBeforeABlockingOpenStillEndsIt) {
  REQUIRE_STRACE();
  put("castle.map", "castle");
  ASSERT_EQ(mkfifo((dir / "unread").c_str(), 0600), 0);
  const std::vector<std::string> holds[] = {
      {},
      {"-e", "inject=newfstatat:delay_exit=100000"},
  };
  for (const std::vector<std::string>& hold : holds) {
    std::vector<std::string> options = {
        "-f",        "-qq", "-o",
        "/dev/null", "-e",  "inject=close_range:signal=SIGTERM:when=1"};
    options.insert(options.end(), hold.begin(), hold.end());
    options.insert(options.end(), {program, "-out", "unread", "castle.map"});
    started_program tracer =
        start_with_faults(installed("strace"), options, dir.string(), {});
    ASSERT_GT(tracer.pid, 0);
    const bool ended = traced_run_ends(tracer);
    program_result result = finish_program(tracer);
    const std::string what = hold.empty() ? "unheld" : hold.back();
    EXPECT_TRUE(ended) << what << ": the run waited on in the open of the pipe";
    EXPECT_EQ(result.status, 128 + SIGTERM) << what;
    EXPECT_EQ(after_banner(result.out), "") << what;
  }
}

// Asked to stop while c.map is filled, the run still says a.map and b.map,
// into a pipe whose reader has fallen behind: the wake-ups that end blocked
// calls after the request are held back while a line is written, so they
// never cut it short. The reader goes on only once a wake-up has come
// during the line's write.
TEST_F(InjectedFault, LinesSaidAfterAStopReachAReaderThatFellBehind) {
  REQUIRE_STRACE();
  const std::vector<std::string> args = {"a.map", "b.map", "c.map"};
  for (const std::string& a : args) {
    put(a, a);
  }
  fault_setup setup;
  setup.output_room = static_cast<long>(banner_bytes(program));
  setup.time_limit_seconds = 60;
  std::vector<std::string> options = {
      "-f",        "-qq", "-o",
      "/dev/null", "-e",  "inject=flock:signal=SIGINT:when=3",
      program};
  options.insert(options.end(), args.begin(), args.end());
  started_program tracer =
      start_with_faults(installed("strace"), options, dir.string(), setup);
  ASSERT_GT(tracer.pid, 0);
  const pid_t run = traced_program(tracer.pid, program);
  ASSERT_TRUE(wait_until_in_call(run, {SYS_write}));
  // Held back, the wake-up stays pending; let in, it ends the write.
  for (int i = 0; i < 5000 && !signal_pending(run, SIGRTMIN) &&
                  wait_until_in_call(run, {SYS_write}, 0.01);
       ++i) {
    usleep(1000);
  }
  program_result result = finish_program(tracer);
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("a.map", slot_name("a", 1)) +
                backed_up_line("b.map", slot_name("b", 1)));
}

// Asked to stop while a -dir copy's source is looked at, before its folder
// is made: the run ends with nothing made, no folder either.
TEST_F(InjectedFault, StopBeforeTheFolderPerFileIsMadeMakesNone) {
  REQUIRE_STRACE();
  put("castle.map", "castle");
  program_result result = run_under_strace(
      {"-e", "inject=faccessat,faccessat2:signal=SIGTERM:when=1"}, program,
      {"-dir", "castle.map"}, dir.string());
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(after_banner(result.out), "");
  EXPECT_EQ(take_snapshot(dir), (snapshot{{"castle.map", "castle"}}));
}

// How many mask changes of the run come before its open of name, in a
// trace of its mask changes and opens.
int masks_before_open(const std::string& calls, const std::string& name) {
  int masks = 0;
  size_t from = 0;
  for (size_t end; (end = calls.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = calls.substr(from, end - from);
    if (line.find("openat(") != std::string::npos &&
        line.find("\"" + name + "\"") != std::string::npos) {
      return masks;
    }
    masks += line.find("rt_sigprocmask(") != std::string::npos ? 1 : 0;
  }
  return -1;
}

// A request held back until the copy's data begins to move, which is let
// in as that part opens, just before the first read or write: here a read
// of a pipe whose writer sends nothing, and a write to standard output, a
// pipe whose reader has fallen behind. Each looks for the request before
// it blocks, so the run ends at once, the copy unsaid. (The source's open
// ends its part of the copy with a mask change, and the data's part begins
// with the next.)
TEST_F(InjectedFault, StopHeldBackUntilTheCopyMovesEndsItsFirstCall) {
  REQUIRE_STRACE();
  struct held_case {
    const char* what;
    std::vector<std::string> args;
    std::string source;
    // Whether standard output is full, but for the banner.
    bool output_full;
  };
  const held_case cases[] = {
      {"read of a pipe", {"endless.map"}, "endless.map", false},
      {"write to a full pipe",
       {"-out", "/dev/stdout", "castle.map"},
       "castle.map",
       true},
  };
  const size_t banner = banner_bytes(program);
  const std::string trace = tools.at("trace");
  for (const held_case& c : cases) {
    auto start = [&](const std::vector<std::string>& options,
                     const fault_setup& setup) {
      empty_folder();
      put("castle.map", std::string(64 * 1024, 'c'));
      EXPECT_EQ(mkfifo((dir / "endless.map").c_str(), 0600), 0);
      std::vector<std::string> args = {"-f", "-qq", "-o", trace};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(program);
      args.insert(args.end(), c.args.begin(), c.args.end());
      started_program started =
          start_with_faults(installed("strace"), args, dir.string(), setup);
      // The pipe has a writer, which sends nothing until it ends.
      int feed =
          c.source == "endless.map" ? feed_pipe(dir / "endless.map", "") : -1;
      return std::make_pair(started, feed);
    };
    // Where the mask changes of this run fall: a run of it as it is.
    auto [counted, counted_feed] =
        start({"-e", "trace=rt_sigprocmask,openat"}, {});
    if (counted_feed >= 0) {
      close(counted_feed);
    }
    finish_program(counted);
    const int masks = masks_before_open(read_file(trace), c.source);
    ASSERT_GT(masks, 0) << c.what << "\n" << read_file(trace);
    fault_setup setup;
    if (c.output_full) {
      setup.output_room = static_cast<long>(banner);
    }
    auto [tracer, feed] =
        start({"-e", "inject=rt_sigprocmask:signal=SIGTERM:when=" +
                         std::to_string(masks + 2)},
              setup);
    ASSERT_GT(tracer.pid, 0);
    const bool ended = traced_run_ends(tracer);
    program_result result = finish_program(tracer);
    if (feed >= 0) {
      close(feed);
    }
    EXPECT_TRUE(ended) << c.what << ": the run waited on in it";
    EXPECT_EQ(result.status, 128 + SIGTERM) << c.what;
    EXPECT_EQ(after_banner(result.out), "") << c.what;
    EXPECT_EQ(take_snapshot(dir),
              (snapshot{{"castle.map", std::string(64 * 1024, 'c')},
                        {"endless.map", "<not a file>"}}))
        << c.what;
  }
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
  const pid_t run = stopped_program(tracer.pid, stops);
  ASSERT_GT(run, 0) << "the run never stopped at its look at slot 5";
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

// A source rewritten while it is copied, with its modification time put
// back as an unpacker or a careful editor leaves it: its change time
// tells, and the copy is made again, into a file of its own as into a
// destination written in place that can be taken back to where the copy
// began. What went down a pipe cannot be: that copy fails. The run is
// stopped at the call that finds the end of the source, so that the
// rewrite falls between the copy and its check.
TEST_F(InjectedFault, SourceRewrittenDuringItsCopyIsCopiedAgainOrFails) {
  REQUIRE_STRACE();
  struct rewrite_case {
    const char* name;
    const char* line;
    const char* printed_as;
    // The call that finds the end of the source, the second of its kind:
    // the copy in the kernel into a file, the copy to a pipe, the read of
    // a copy that appends.
    const char* ends_copy;
    // Where the copy lands, what stands there before and what after;
    // nullptr for a pipe.
    const char* lands_in;
    std::string held_before;
    std::string left;
    // Whether the copy is made again and said; else it fails.
    bool made = true;
    std::string rewritten = NEW_VERSION;
    // A call of the destination's that fails meanwhile.
    std::string fault = "";
  };
  const rewrite_case cases[] = {
      {"slot", "exec \"$1\" castle.map", "castle0001.map", "copy_file_range",
       "castle0001.map", "", NEW_VERSION},
      {"named file", "exec \"$1\" -out latest.map castle.map", "latest.map",
       "copy_file_range", "latest.map", "old latest", NEW_VERSION},
      {"handed-over file", "exec \"$1\" -out /dev/fd/3 castle.map 3>b.map",
       "/dev/fd/3", "copy_file_range", "b.map", "", NEW_VERSION},
      // Others may have added to a file that is appended to (a shared
      // log) since the copy began: nothing of it is taken back.
      {"handed-over file appended to",
       "exec \"$1\" -out /dev/fd/3 castle.map 3>>b.map", "/dev/fd/3", "read",
       "b.map", "before\n", "before\n" + OLD_VERSION, false},
      // Opened over what it held (<>), it is written from its start: what
      // the copy wrote there cannot be taken back, and nothing is written
      // past the bytes it held.
      {"handed-over file written over",
       "exec \"$1\" -out /dev/fd/3 castle.map 3<>b.map", "/dev/fd/3",
       "copy_file_range", "b.map", HELD_LONGER,
       OLD_VERSION + HELD_LONGER.substr(OLD_VERSION.size()), false},
      {"pipe",
       "{ \"$1\" -out /dev/fd/3 castle.map 3>&1 >&4 | cat >/dev/null; } 4>&1",
       "/dev/fd/3", "sendfile", nullptr, "", "", false},
      // A device that takes a seek but keeps nothing cannot be put back
      // either.
      {"device", "exec \"$1\" -out /dev/null castle.map", "/dev/null",
       "sendfile", nullptr, "", "", false},
      // One that cannot be cut back to where it began keeps what it wrote
      // and fails: a shorter version written over it would leave the end
      // of the first behind.
      {"handed-over file that cannot be cut back",
       "exec \"$1\" -out /dev/fd/3 castle.map 3>b.map", "/dev/fd/3",
       "copy_file_range", "b.map", "", OLD_VERSION, false, "new\n",
       "inject=ftruncate:error=EIO"},
  };
  for (const rewrite_case& c : cases) {
    empty_folder();
    if (c.lands_in != nullptr && !c.held_before.empty()) {
      put(c.lands_in, c.held_before);
    }
    program_result result;
    run_with_source_rewritten(c.line, c.ends_copy, result, c.rewritten, c.fault,
                              c.fault.empty() ? "" : c.lands_in);
    ASSERT_FALSE(HasFatalFailure()) << c.name;
    EXPECT_EQ(after_banner(result.out),
              (c.made ? backed_up_line("castle.map", c.printed_as)
                      : failed_line("castle.map", c.printed_as)) +
                  COMPLETE)
        << c.name;
    if (c.lands_in != nullptr) {
      EXPECT_EQ(read_file((dir / c.lands_in).string()), c.left) << c.name;
    }
  }
}

// Killed at each move of a batch whose files lie in two folders, each run
// of copies into one folder (a and b, c and d, e) moved in and said before
// the next begins: backups may be left made and unsaid, never a line for
// one not made.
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
    // A run's lines are printed once its copies are in place.
    const size_t said = when >= 5 ? 4u : when >= 3 ? 2u : 0u;
    EXPECT_EQ(lines.size(), said) << kill_at;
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
    empty_folder();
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
        empty_folder();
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

// A slot after the free one that could not be tried is not known to be
// free: the copy fails with nothing written or deleted. Left beside the
// new copy it would send the next run to slot 1, and that run would delete
// slot 2, the newest backup but one. Out of descriptors, out of memory or
// interrupted, the open tells nothing of the slot.
TEST_F(InjectedFault, SlotAfterTheCopyThatCannotBeTriedFailsTheCopy) {
  REQUIRE_STRACE();
  auto lay_out = [&] {
    empty_folder();
    put("castle.map", "new");
    for (int n : {1, 2, 4, 5}) {
      put(slot_name("castle", n), "old " + std::to_string(n));
    }
  };
  const std::vector<std::string> args = {"-max", "5", "castle.map"};
  lay_out();
  const std::string trace = tools.at("trace");
  run_under_strace({"-e", "trace=openat"}, program, args, dir.string(), trace);
  const int look_at_4 =
      call_number(read_file(trace), "openat", slot_name("castle", 4));
  ASSERT_GT(look_at_4, 0) << read_file(trace);
  for (const char* error : {"ENFILE", "ENOMEM", "EINTR"}) {
    lay_out();
    const snapshot before = take_snapshot(dir);
    run_injected({"-e", std::string("inject=openat:error=") + error +
                            ":when=" + std::to_string(look_at_4)},
                 args,
                 failed_line("castle.map", slot_name("castle", 3)) + COMPLETE);
    EXPECT_EQ(take_snapshot(dir), before) << error;
  }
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
    empty_folder();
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
    empty_folder();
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
