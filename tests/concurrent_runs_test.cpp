// Runs at once on one ring, or in one folder, end as some one-at-a-time
// order of the same runs would have left them: the same files, and each
// run's line naming the slot it had in that order.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_runner.h"
#include "ring_model.h"

namespace fs = std::filesystem;

namespace {

std::string as_written(const std::string& lines) {
  return lines;
}

// How often each case is started: before runs took turns, 8 runs at once
// after 10 slots lost a reported backup in about one trial in fifteen.
constexpr int TRIALS = 40;

// One run of the program: its arguments and the source it backs up.
struct planned_run {
  std::vector<std::string> args;
  std::string source;
};

class ConcurrentRuns : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(QUOLT_EXE, program);
    fs::permissions(program, fs::perms::owner_all);
  }

  // Starts every run at one moment and returns what each printed.
  std::vector<program_result> start_together(
      const std::vector<planned_run>& runs) {
    return start_together(program, runs);
  }
  std::vector<program_result> start_together(
      const std::string& run_program, const std::vector<planned_run>& runs) {
    int gate[2];
    EXPECT_EQ(pipe2(gate, O_CLOEXEC), 0);
    fault_setup setup;
    setup.start_gate = gate;
    setup.time_limit_seconds = 60;
    std::vector<started_program> started;
    for (const planned_run& run : runs) {
      started.push_back(
          start_with_faults(run_program, run.args, dir.string(), setup));
    }
    close(gate[1]);
    close(gate[0]);
    std::vector<program_result> results;
    for (started_program& one : started) {
      results.push_back(finish_program(one));
    }
    return results;
  }

  // Runs the case trials times from the same start, and checks each
  // trial against every order of its runs.
  void check_against_every_order(const snapshot& start,
                                 const std::vector<planned_run>& runs,
                                 const std::string& prefix, int max,
                                 const std::string& ext = "bak") {
    ring_case c = {start, {}, prefix, ext, max, {}};
    for (const planned_run& run : runs) {
      c.sources.push_back(run.source);
    }
    const std::vector<ring_outcome> outcomes = every_order(c);
    int matched = 0;
    for (int trial = 0; trial < TRIALS; ++trial) {
      fs::remove_all(dir);
      fs::create_directories(dir / fs::path(prefix).parent_path());
      for (const auto& [name, bytes] : start) {
        write_file((dir / name).string(), bytes);
      }
      std::vector<program_result> results = start_together(runs);
      snapshot after = fs_without_folders(take_snapshot(dir));
      std::vector<std::string> out;
      for (const program_result& result : results) {
        out.push_back(without_waiting_lines(after_banner(result.out)));
      }
      bool found = matches_an_order(outcomes, c, out, after, as_written);
      matched += found ? 1 : 0;
      if (!found) {
        std::string printed;
        for (const program_result& result : results) {
          printed += after_banner(result.out);
        }
        ADD_FAILURE() << "trial " << trial << " matches no order:\n"
                      << printed << describe(after);
      }
    }
    EXPECT_EQ(matched, TRIALS);
  }

  static snapshot fs_without_folders(snapshot files) {
    for (auto it = files.begin(); it != files.end();) {
      it = it->second == "<not a file>" ? files.erase(it) : std::next(it);
    }
    return files;
  }

  static std::string describe(const snapshot& files) {
    std::string text;
    for (const auto& [name, bytes] : files) {
      text += name + ": " + bytes + "\n";
    }
    return text;
  }

  // Runs each backing up a source of its own, castle.s01 onward, into the
  // one ring that -ext bak gives them.
  static std::vector<planned_run> shared_ring_runs(
      int count, const std::vector<std::string>& switches, snapshot& start,
      const std::string& folder = "") {
    std::vector<planned_run> runs;
    for (int i = 1; i <= count; ++i) {
      std::string source = folder + "castle.s0" + std::to_string(i);
      start[source] = "run " + std::to_string(i);
      planned_run run;
      run.args = switches;
      run.args.insert(run.args.end(), {"-ext", "bak", source});
      run.source = source;
      runs.push_back(run);
    }
    return runs;
  }

  static void put_slots(snapshot& start, const std::string& prefix, int first,
                        int last, const std::string& ext = "bak") {
    for (int n = first; n <= last; ++n) {
      start[slot_name(prefix, n, ext)] = "old " + std::to_string(n);
    }
  }

  temp_folder folder;
  temp_folder tools;
  fs::path dir = folder.path() / "ring";
  std::string program = tools.at("quolt");
};

// Runs at once on one ring, each backing up a source of its own into it.
struct shared_ring_case {
  const char* name;
  std::vector<std::string> switches;
  int runs;
  std::string prefix;
  int max;
  // Slots there before, as ranges from and to.
  std::vector<std::pair<int, int>> slots;
};

void PrintTo(const shared_ring_case& c, std::ostream* out) {
  *out << c.name;
}

class SharedRing : public ConcurrentRuns,
                   public testing::WithParamInterface<shared_ring_case> {};

TEST_P(SharedRing, EndsAsOneRunAfterTheOther) {
  const shared_ring_case& c = GetParam();
  snapshot start;
  for (const auto& [first, last] : c.slots) {
    put_slots(start, c.prefix, first, last);
  }
  std::vector<planned_run> runs = shared_ring_runs(c.runs, c.switches, start);
  check_against_every_order(start, runs, c.prefix, c.max);
}

const shared_ring_case SHARED_RINGS[] = {
    {"EmptyRing", {}, 5, "castle", 1000, {}},
    {"GapInTheMiddle", {"-max", "10"}, 5, "castle", 10, {{1, 3}, {5, 9}}},
    {"FullRingThatWraps", {"-max", "4"}, 5, "castle", 4, {{1, 4}}},
    {"RingOfOneSlot", {"-max", "1"}, 4, "castle", 1, {{1, 2}}},
    {"FolderPerFile", {"-dir"}, 5, "castle/castle", 1000, {{1, 2}}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedRing, testing::ValuesIn(SHARED_RINGS),
    [](const testing::TestParamInfo<shared_ring_case>& ring) {
      return std::string(ring.param.name);
    });

// Each run has a ring of its own in one folder: every order gives the
// same end, and no run's copy fails because of another.
TEST_F(ConcurrentRuns, DifferentFilesOfOneFolder) {
  snapshot start;
  std::vector<planned_run> runs;
  for (const char* name : {"alpha", "beta", "gamma", "delta", "omega", "sigma",
                           "theta", "kappa"}) {
    std::string source = std::string(name) + ".map";
    start[source] = name;
    start[slot_name(name, 1, "map")] = "old";
    runs.push_back({{source}, source});
  }
  for (int trial = 0; trial < TRIALS; ++trial) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    snapshot expected = start;
    for (const auto& [name, bytes] : start) {
      write_file((dir / name).string(), bytes);
    }
    std::vector<program_result> results = start_together(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string name =
          runs[i].source.substr(0, runs[i].source.size() - 4);
      const std::string slot = slot_name(name, 2, "map");
      expected[slot] = start[runs[i].source];
      EXPECT_EQ(without_waiting_lines(after_banner(results[i].out)),
                backed_up_line(runs[i].source, slot) + COMPLETE)
          << "trial " << trial;
    }
    EXPECT_EQ(take_snapshot(dir), expected) << "trial " << trial;
  }
}

// Filling the temporary file is outside the turn: a run whose source
// never ends holds up no other run of the folder.
TEST_F(ConcurrentRuns, EndlessSourceHoldsUpNoOtherRun) {
  fs::create_directories(dir);
  write_file((dir / "castle.map").string(), "castle");
  ASSERT_EQ(mkfifo((dir / "level.map").c_str(), 0600), 0);
  fault_setup setup;
  setup.time_limit_seconds = 60;
  // One run waits for a writer at all; the other has one that never ends.
  started_program waiting = start_with_faults(
      program, {"-ext", "bak", "level.map"}, dir.string(), setup);
  ASSERT_TRUE(wait_until_in_call(waiting.pid, {SYS_openat, SYS_open}));
  for (const char* ext : {"bak", "map"}) {
    program_result other =
        run_program(program, {"-ext", ext, "castle.map"}, dir.string());
    // Without a line that it waited: a wait of a second would be said.
    EXPECT_EQ(
        after_banner(other.out),
        backed_up_line("castle.map", slot_name("castle", 1, ext)) + COMPLETE);
  }
  int feed = feed_pipe(dir / "level.map", std::string(100 * 1024, 'l'));
  EXPECT_GE(feed, 0);
  program_result writing_turn =
      run_program(program, {"-ext", "bak", "castle.map"}, dir.string());
  EXPECT_EQ(after_banner(writing_turn.out),
            backed_up_line("castle.map", "castle0002.bak") + COMPLETE);
  close(feed);
  program_result result = finish_program(waiting);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("level.map", "level0001.bak") + COMPLETE);
  EXPECT_EQ(read_file((dir / "level0001.bak").string()),
            std::string(100 * 1024, 'l'));
}

// A holder of the turn that never lets go (hung, or hostile) costs a
// bounded wait, said in a line, and the backup is still made.
// True once the run is waiting for a turn: between its tries it sleeps,
// which nothing else in a run does.
bool waiting_for_a_turn(pid_t pid) {
  const std::string call =
      read_file("/proc/" + std::to_string(pid) + "/syscall");
  return call.rfind(std::to_string(SYS_clock_nanosleep) + " ", 0) == 0 ||
         call.rfind(std::to_string(SYS_nanosleep) + " ", 0) == 0 ||
         call.rfind(std::to_string(SYS_flock) + " ", 0) == 0;
}

// Takes the turn of folder d, held by the descriptor given back in held,
// and starts program with args in working, once it waits for that turn.
started_program start_waiting_on(const fs::path& d, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const fs::path& working, int& held) {
  held = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0 || flock(held, LOCK_EX) != 0) {
    return {};
  }
  fault_setup setup;
  setup.time_limit_seconds = 60;
  started_program started =
      start_with_faults(program, args, working.string(), setup);
  for (int i = 0;
       started.pid > 0 && i < 1000 && !waiting_for_a_turn(started.pid); ++i) {
    usleep(2000);
  }
  return started;
}

// A run waits for the turn of a folder that another program then renames
// away and replaces with a new one, into which a second run backs up. The
// first run's turn and slots are then those of the folder its paths name:
// no reported backup is lost, and every printed slot holds its copy.
TEST_F(ConcurrentRuns, FolderReplacedWhileARunWaitsIsTheOneItUses) {
  const fs::path d = dir / "d";
  fs::create_directories(d);
  write_file((d / "a.map").string(), "first a");
  write_file((d / "b.map").string(), "first b");
  int held = -1;
  started_program first =
      start_waiting_on(d, program, {"d/a.map", "d/b.map"}, dir, held);
  ASSERT_GT(first.pid, 0);
  fs::rename(d, dir / "d.old");
  fs::create_directories(d);
  write_file((d / "a.map").string(), "second a");
  write_file((d / "b.map").string(), "second b");
  program_result second =
      run_program(program, {"d/a.map", "d/b.map"}, dir.string());
  close(held);
  program_result first_result = finish_program(first);
  EXPECT_EQ(after_banner(second.out),
            backed_up_line("d/a.map", "d/a0001.map") +
                backed_up_line("d/b.map", "d/b0001.map") + COMPLETE);
  EXPECT_EQ(after_banner(first_result.out),
            backed_up_line("d/a.map", "d/a0002.map") +
                backed_up_line("d/b.map", "d/b0002.map") + COMPLETE);
  EXPECT_EQ(take_snapshot(d), (snapshot{{"a.map", "second a"},
                                        {"b.map", "second b"},
                                        {"a0001.map", "second a"},
                                        {"b0001.map", "second b"},
                                        {"a0002.map", "first a"},
                                        {"b0002.map", "first b"}}));
  EXPECT_EQ(take_snapshot(dir / "d.old"),
            (snapshot{{"a.map", "first a"}, {"b.map", "first b"}}));
}

// The same folder renamed away with nothing put in its place: the copies
// fail, and the folder now elsewhere is left as it was, where a run that
// went on in it would make its gaps and copies out of the user's sight.
TEST_F(ConcurrentRuns, FolderRenamedAwayWhileARunWaitsGetsNoCopy) {
  const fs::path d = dir / "d";
  fs::create_directories(d);
  write_file((d / "a.map").string(), "first a");
  write_file((d / "a0002.map").string(), "old 2");
  int held = -1;
  started_program first = start_waiting_on(d, program, {"d/a.map"}, dir, held);
  ASSERT_GT(first.pid, 0);
  fs::rename(d, dir / "d.old");
  close(held);
  program_result result = finish_program(first);
  EXPECT_EQ(after_banner(result.out),
            failed_line("d/a.map", "d/a0001.map") + COMPLETE);
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ(take_snapshot(dir / "d.old"),
            (snapshot{{"a.map", "first a"}, {"a0002.map", "old 2"}}));
}

// The program built to wait two seconds in all for turns, not thirty.
constexpr int SHORT_WAIT_SECONDS = 2;

double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
      .count();
}

// The bound is the whole run's: three folders whose turns are held forever
// cost one wait, not three, and each is said. Nothing is changed where the
// turn was not had: each copy fails, and its slot stays as it was.
TEST_F(ConcurrentRuns, TurnsHeldForeverAreWaitedOutOnceAndSaid) {
  struct held_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> held_folders;
    std::vector<std::pair<std::string, std::string>> backups;
  };
  const held_case cases[] = {
      {"one folder", {"castle.map"}, {"."}, {{"castle.map", "castle0001.map"}}},
      {"two files of one folder",
       {"a.map", "b.map"},
       {"."},
       {{"a.map", "a0001.map"}, {"b.map", "b0001.map"}}},
      {"three folders per file",
       {"-dir", "a.map", "b.map", "c.map"},
       {"a", "b", "c"},
       {{"a.map", "a/a0001.map"},
        {"b.map", "b/b0001.map"},
        {"c.map", "c/c0001.map"}}},
  };
  for (const held_case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<int> held;
    for (const std::string& name : c.held_folders) {
      fs::create_directories(dir / name);
      held.push_back(open((dir / name).c_str(), O_RDONLY | O_DIRECTORY));
      ASSERT_GE(held.back(), 0);
      ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
    // The first wait is said; it spends the run's, so no other is.
    std::string expected = waiting_line(c.backups[0].first);
    for (const auto& [source, slot] : c.backups) {
      write_file((dir / source).string(), source);
      // Why, on standard error: the lock another holds.
      expected += busy_line(source, SHORT_WAIT_SECONDS) +
                  failed_line(source, slot) + "quolt: " + slot +
                  ": Resource temporarily unavailable\n";
    }
    fault_setup saying_why;
    saying_why.error_into_output = true;
    auto began = std::chrono::steady_clock::now();
    started_program started = start_with_faults(QUOLT_SHORT_WAIT_EXE, c.args,
                                                dir.string(), saying_why);
    program_result result = finish_program(started);
    double seconds = seconds_since(began);
    for (int fd : held) {
      close(fd);
    }
    // One waiting line in all: a bound per folder would say each wait.
    EXPECT_EQ(after_banner(result.out), expected + COMPLETE) << c.what;
    EXPECT_GE(seconds, SHORT_WAIT_SECONDS - 0.1) << c.what;
    for (const auto& [source, slot] : c.backups) {
      EXPECT_FALSE(file_exists((dir / slot).string())) << c.what;
    }
  }
}

// Holds the turn of folder, as any program that can read it may, until
// let_go or the given time has passed.
class turn_holder {
 public:
  turn_holder(const fs::path& folder, double seconds)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait_for(lock, std::chrono::duration<double>(seconds),
                     [this] { return let_go_; });
      close(fd_);
    });
  }
  ~turn_holder() { let_go(); }
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      let_go_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool let_go_ = false;
  std::thread thread_;
};

// True when out is what a run prints whose copy failed because the turn
// was held for the whole wait.
bool failed_for_the_turn(const std::string& out, const std::string& source) {
  const std::string start = busy_line(source, SHORT_WAIT_SECONDS) +
                            "Error: file backup from " + source + " to ";
  const std::string end = " failed\n" + COMPLETE;
  return out.size() > start.size() + end.size() &&
         out.compare(0, start.size(), start) == 0 &&
         out.compare(out.size() - end.size(), end.size(), end) == 0;
}

// The runs whose lines say they backed up, one after the other in the
// order of their slots, must leave the folder as it is, and the others
// nothing: a held turn costs time and, past the bound, the copy; never
// another run's reported backup.
void expect_an_order_of_those_that_had_the_turn(
    const snapshot& start, const std::vector<planned_run>& runs,
    const std::vector<program_result>& results, const snapshot& after,
    const std::string& what) {
  ring_case made = {start, {}, "castle", "bak", 1000, {}};
  std::vector<std::pair<std::string, size_t>> by_slot;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string out = without_waiting_lines(after_banner(results[i].out));
    const std::vector<copy_line> lines = copy_lines(out);
    if (lines.size() == 1 && lines[0].backed_up) {
      EXPECT_EQ(out, backed_up_line(runs[i].source, lines[0].slot) + COMPLETE)
          << what;
      by_slot.push_back({lines[0].slot, made.sources.size()});
      made.sources.push_back(runs[i].source);
    } else {
      EXPECT_TRUE(failed_for_the_turn(out, runs[i].source)) << what << out;
    }
  }
  std::sort(by_slot.begin(), by_slot.end());
  std::vector<size_t> order;
  for (const auto& slot_and_run : by_slot) {
    order.push_back(slot_and_run.second);
  }
  const ring_outcome outcome = outcome_of_order(made, order);
  EXPECT_EQ(after, outcome.folder) << what;
  for (const auto& [slot, run] : by_slot) {
    EXPECT_EQ(outcome.slots[run], slot) << what;
  }
}

// Another program holds the folder's turn past the bound, or lets go just
// before it ends, while ten runs wait for it: before the bound ended in
// failure, the runs then went on at one moment without a turn and lost
// reported backups to each other.
TEST_F(ConcurrentRuns, HeldTurnDelaysRunsAndNeverMakesThemRace) {
  struct held_case {
    const char* what;
    double held_seconds;
    int trials;
    // Whether every run must fail: the turn is held past the whole wait.
    bool all_fail;
  };
  const held_case cases[] = {
      {"held past the bound", SHORT_WAIT_SECONDS + 0.6, 1, true},
      {"let go near the end of the bound", SHORT_WAIT_SECONDS - 0.1, 2, false},
  };
  for (const held_case& c : cases) {
    for (int trial = 0; trial < c.trials; ++trial) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      snapshot start;
      put_slots(start, "castle", 1, 3);
      std::vector<planned_run> runs = shared_ring_runs(10, {}, start);
      for (const auto& [name, bytes] : start) {
        write_file((dir / name).string(), bytes);
      }
      turn_holder holder(dir, c.held_seconds);
      std::vector<program_result> results =
          start_together(QUOLT_SHORT_WAIT_EXE, runs);
      holder.let_go();
      const snapshot after = fs_without_folders(take_snapshot(dir));
      expect_an_order_of_those_that_had_the_turn(start, runs, results, after,
                                                 c.what);
      if (c.all_fail) {
        EXPECT_EQ(after, start) << c.what;
      }
    }
  }
}

// True once nobody but another program could take folder's turn now.
bool turn_is_held(const fs::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// A run held at its move, in its turn, past the others' bound, as a run
// stopped with Ctrl-Z would be: the others fail, and it goes on from what
// it saw with nothing changed under it. Runs that went on without the
// turn would take the slot it chose, and it would then move its copy over
// one of their reported backups.
TEST_F(ConcurrentRuns, RunHeldInItsTurnPastTheBoundIsNeverRaced) {
  if (installed("strace").empty()) {
    GTEST_SKIP() << "needs strace (apt-get install strace)";
  }
  fs::create_directories(dir);
  snapshot start;
  put_slots(start, "castle", 1, 3);
  std::vector<planned_run> runs = shared_ring_runs(5, {}, start);
  for (const auto& [name, bytes] : start) {
    write_file((dir / name).string(), bytes);
  }
  std::vector<std::string> traced = {
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "inject=linkat,renameat,renameat2:delay_enter=" +
          std::to_string((SHORT_WAIT_SECONDS + 1) * 1000000) + ":when=1",
      QUOLT_SHORT_WAIT_EXE};
  traced.insert(traced.end(), runs[0].args.begin(), runs[0].args.end());
  fault_setup setup;
  setup.time_limit_seconds = 60;
  started_program held =
      start_with_faults(installed("strace"), traced, dir.string(), setup);
  for (int i = 0; i < 2000 && !turn_is_held(dir); ++i) {
    usleep(1000);
  }
  ASSERT_TRUE(turn_is_held(dir));
  std::vector<program_result> results =
      start_together(QUOLT_SHORT_WAIT_EXE,
                     std::vector<planned_run>(runs.begin() + 1, runs.end()));
  results.insert(results.begin(), finish_program(held));
  const snapshot after = fs_without_folders(take_snapshot(dir));
  for (size_t i = 0; i < runs.size(); ++i) {
    for (const copy_line& line : copy_lines(results[i].out)) {
      if (line.backed_up) {
        EXPECT_EQ(after.at(line.slot), start[runs[i].source]) << line.slot;
      }
    }
  }
  EXPECT_EQ(after_banner(results[0].out),
            backed_up_line(runs[0].source, "castle0004.bak") + COMPLETE);
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_TRUE(failed_for_the_turn(
        without_waiting_lines(after_banner(results[i].out)), runs[i].source))
        << results[i].out;
  }
  snapshot expected = start;
  expected["castle0004.bak"] = start[runs[0].source];
  EXPECT_EQ(after, expected);
}

// The wait's timer fires before the wait has begun to block, here because
// strace holds the run for longer than the bound as the timer is set: the
// timer fires again, so the wait ends soon after and says so. A timer
// that fired once would leave the run waiting until the holder let go,
// which might be never. Where no timer can be had, the wait polls, and
// ends at the bound all the same.
TEST_F(ConcurrentRuns, TimerThatFiresEarlyOrCannotBeHadStillEndsTheWait) {
  if (installed("strace").empty()) {
    GTEST_SKIP() << "needs strace (apt-get install strace)";
  }
  fs::create_directories(dir);
  write_file((dir / "castle.map").string(), "castle");
  const std::string injections[] = {
      "inject=timer_settime:delay_exit=" +
          std::to_string((SHORT_WAIT_SECONDS + 1) * 1000000),
      "inject=timer_create:error=EAGAIN",
  };
  for (const std::string& injection : injections) {
    constexpr double HELD_SECONDS = 12;
    turn_holder holder(dir, HELD_SECONDS);
    program_result result = run_under_strace(
        {"-e", injection}, QUOLT_SHORT_WAIT_EXE, {"castle.map"}, dir.string());
    holder.let_go();
    // A wait that missed the bound would have lasted until the holder let
    // go, and the backup would have been made.
    EXPECT_EQ(after_banner(result.out),
              waiting_line("castle.map") +
                  busy_line("castle.map", SHORT_WAIT_SECONDS) +
                  failed_line("castle.map", "castle0001.map") + COMPLETE)
        << injection;
  }
}

// A parent that blocks SIGALRM and the signal of the wait's timer hands
// the mask on: the bound holds all the same, and the wait is said at a
// second, where a blocked timer would leave the run waiting until the
// holder lets go.
TEST_F(ConcurrentRuns, BoundHoldsWhateverMaskTheRunInherits) {
  fs::create_directories(dir);
  write_file((dir / "castle.map").string(), "castle");
  turn_holder holder(dir, 60);
  fault_setup setup;
  setup.alarm_blocked = true;
  started_program started = start_with_faults(
      QUOLT_SHORT_WAIT_EXE, {"castle.map"}, dir.string(), setup);
  bounded_result run = finish_program_within(started, 20);
  holder.let_go();
  EXPECT_TRUE(run.ended_by_itself) << "the wait outlived its bound";
  EXPECT_EQ(after_banner(run.result.out),
            waiting_line("castle.map") +
                busy_line("castle.map", SHORT_WAIT_SECONDS) +
                failed_line("castle.map", "castle0001.map") + COMPLETE);
}

// A request to stop while the run waits for a held turn ends the wait at
// once, whatever kind it is and whatever mask the run inherits: the copy
// made before it is said, the waiting one is dropped with its temporary
// file, and the run ends as the signal ends a program, not at the end of
// its bound, nor once the holder lets go. It may come while the wait
// blocks, before or after the wait is said, or while the line that says
// it is held up by a reader that falls behind: then it is let in only as
// the wait goes on, and must end it all the same. The copy listed after
// the waiting one, in the first folder, is not made either: made in that
// folder's turn, it would have cost its full ring's oldest backups, unsaid.
TEST_F(ConcurrentRuns, StopAskedDuringAWaitEndsItAtOnce) {
  enum class moment { waiting, after_the_line, line_held_up };
  struct stop_case {
    const char* what;
    moment when;
    bool alarm_blocked;
  };
  const stop_case cases[] = {
      {"while it waits", moment::waiting, false},
      {"while it waits, SIGALRM blocked", moment::waiting, true},
      {"once the wait is said", moment::after_the_line, false},
      {"once the wait is said, SIGALRM blocked", moment::after_the_line, true},
      {"while the waiting line is held up", moment::line_held_up, false},
  };
  const std::string made = backed_up_line("free/a.map", "free/a0001.map");
  const std::string said = waiting_line("held/b.map");
  const size_t banner = banner_bytes(program);
  for (const stop_case& c : cases) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string what = c.what + (" " + std::to_string(signal_number));
      fs::remove_all(dir);
      fs::create_directories(dir / "free");
      fs::create_directories(dir / "held");
      write_file((dir / "free/a.map").string(), "a");
      write_file((dir / "held/b.map").string(), "b");
      write_file((dir / "free/c.map").string(), "c");
      write_file((dir / "free/c0001.map").string(), "old 1");
      write_file((dir / "free/c0002.map").string(), "old 2");
      turn_holder holder(dir / "held", 60);
      fault_setup setup;
      setup.alarm_blocked = c.alarm_blocked;
      if (c.when == moment::line_held_up) {
        setup.output_room = static_cast<long>(banner + made.size());
      }
      started_program started = start_with_faults(
          program, {"-max", "2", "free/a.map", "held/b.map", "free/c.map"},
          dir.string(), setup);
      ASSERT_GT(started.pid, 0);
      if (c.when == moment::waiting) {
        for (int i = 0; i < 2500 && !waiting_for_a_turn(started.pid); ++i) {
          usleep(2000);
        }
      } else if (c.when == moment::after_the_line) {
        ASSERT_TRUE(read_output(started, banner + made.size() + said.size()))
            << what;
        ASSERT_TRUE(wait_until_in_call(started.pid, {SYS_flock})) << what;
      } else {
        ASSERT_TRUE(wait_until_in_call(started.pid, {SYS_write})) << what;
      }
      ASSERT_TRUE(signal_process(started.pid, signal_number)) << what;
      if (c.when == moment::line_held_up) {
        ASSERT_TRUE(read_output(started, started.filler + banner + made.size()))
            << what;
      }
      // Far below the wait's bound of half a minute.
      bounded_result run = finish_program_within(started, 10);
      holder.let_go();
      EXPECT_TRUE(run.ended_by_itself) << what;
      EXPECT_EQ(run.result.status, 128 + signal_number) << what;
      EXPECT_EQ(run.result.signal, signal_number) << "it must die by it";
      const std::string out = after_banner(run.result.out);
      EXPECT_EQ(c.when == moment::waiting ? without_waiting_lines(out) : out,
                c.when == moment::waiting ? made : made + said)
          << what;
      EXPECT_EQ(take_snapshot(dir / "held"), (snapshot{{"b.map", "b"}}))
          << what;
      const snapshot free = {{"a.map", "a"},
                             {"a0001.map", "a"},
                             {"c.map", "c"},
                             {"c0001.map", "old 1"},
                             {"c0002.map", "old 2"}};
      EXPECT_EQ(take_snapshot(dir / "free"), free) << what;
    }
  }
}

// A run waiting for a turn wakes when the holder lets go: it tries once
// without waiting, then waits in the kernel, and takes no further try. A
// run that polled instead would try again and again while it waited.
TEST_F(ConcurrentRuns, WaiterWakesWhenTheHolderLetsGo) {
  if (installed("strace").empty()) {
    GTEST_SKIP() << "needs strace (apt-get install strace)";
  }
  fs::create_directories(dir);
  write_file((dir / "castle.map").string(), "castle");
  turn_holder holder(dir, 0.5);
  const std::string trace = tools.at("trace");
  program_result result =
      run_under_strace({"-e", "trace=flock"}, QUOLT_SHORT_WAIT_EXE,
                       {"castle.map"}, dir.string(), trace);
  holder.let_go();
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "castle0001.map") + COMPLETE);
  // The folder's calls: "flock(3, LOCK_EX|LOCK_NB) = -1 EAGAIN", then
  // "flock(3, LOCK_EX) = 0", as strace writes them.
  const std::string calls = read_file(trace);
  size_t tries = 0;
  std::string folder_fd;
  for (size_t at = calls.find("LOCK_EX|LOCK_NB"); at != std::string::npos;
       at = calls.find("LOCK_EX|LOCK_NB", at + 1)) {
    ++tries;
    size_t open = calls.rfind("flock(", at) + 6;
    folder_fd = calls.substr(open, calls.find(',', open) - open);
  }
  EXPECT_EQ(tries, 1u) << calls;
  size_t waited = calls.find("flock(" + folder_fd + ", LOCK_EX)");
  ASSERT_NE(waited, std::string::npos) << calls;
  const std::string line =
      calls.substr(waited, calls.find('\n', waited) - waited);
  EXPECT_NE(line.find("= 0"), std::string::npos) << calls;
}

}  // namespace
