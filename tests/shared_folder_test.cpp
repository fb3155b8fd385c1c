// In folders that other users can write into, nobody else's link steers a
// run: a planted link as the slot folder is refused, the folder is opened
// once and kept, and the scan opens no pipe put in a slot's place.
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"
#include "on_first_open.h"

namespace fs = std::filesystem;

namespace {

class SharedFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root, to make files of another user";
    }
    outside = folder.path() / "outside";
    fs::create_directory(outside);
    write_file((outside / "notes0001.map").string(), "one");
    write_file((outside / "notes0002.map").string(), "two");
  }

  std::string run(const std::vector<std::string>& args) {
    program_result result =
        run_program(QUOLT_EXE, args, folder.path().string());
    EXPECT_EQ(result.status, 0);
    return after_banner(result.out);
  }

  // A folder of the given mode with notes.map in it, and at notes a link
  // to outside owned by link_owner.
  void plant(const std::string& name, mode_t mode, uid_t folder_owner,
             uid_t link_owner) {
    const fs::path shared = folder.path() / name;
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), folder_owner, 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), mode), 0);
    write_file((shared / "notes.map").string(), "the run's own notes");
    fs::create_symlink(outside, shared / "notes");
    ASSERT_EQ(lchown((shared / "notes").c_str(), link_owner, 0), 0);
  }

  temp_folder folder;
  fs::path outside;
};

TEST_F(SharedFolder, LinkAsTheFolderPerFileIsFollowedOnlyAsTheKernelWould) {
  struct link_case {
    const char* folder;
    mode_t mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  };
  const link_case cases[] = {
      // Planted by another user where others may write: refused.
      {"sticky", 01777, 0, OTHER_USER, false},
      {"group", 0775, 0, OTHER_USER, false},
      // The user's own link, or the folder owner's, or where nobody else
      // may write: followed.
      {"own", 0777, 0, 0, true},
      {"owners", 0777, OTHER_USER, OTHER_USER, true},
      {"closed", 0755, 0, OTHER_USER, true},
  };
  for (const link_case& c : cases) {
    plant(c.folder, c.mode, c.folder_owner, c.link_owner);
    const std::string source = std::string(c.folder) + "/notes.map";
    const std::string slot = std::string(c.folder) + "/notes/notes000" +
                             (c.followed ? "3" : "1") + ".map";
    snapshot before = take_snapshot(outside);
    if (c.followed) {
      EXPECT_EQ(run({"-dir", source}), backed_up_line(source, slot) + COMPLETE)
          << c.folder;
      EXPECT_EQ(read_file((outside / "notes0003.map").string()),
                "the run's own notes")
          << c.folder;
      fs::remove(outside / "notes0003.map");
    } else {
      EXPECT_EQ(run({"-dir", source}), failed_line(source, slot) + COMPLETE)
          << c.folder;
    }
    EXPECT_EQ(take_snapshot(outside), before) << c.folder;
  }
}

// A link as any part of the slot folder's path is held to the same rule:
// behind a planted one nothing is made, written or deleted, and the
// source, which the user named, is still read through it.
TEST_F(SharedFolder,
       LinkAsAMiddlePartOfTheFolderPathIsFollowedOnlyAsTheKernelWould) {
  struct middle_case {
    const char* folder;
    mode_t mode;
    uid_t link_owner;
    bool followed;
  };
  const middle_case cases[] = {
      {"sticky", 01777, OTHER_USER, false},
      {"group", 0775, OTHER_USER, false},
      {"own", 0775, 0, true},
  };
  const fs::path behind = folder.path() / "behind";
  for (const middle_case& c : cases) {
    fs::remove_all(behind);
    fs::create_directories(behind / "deeper");
    write_file((behind / "deeper/castle.map").string(), "castle");
    write_file((behind / "deeper" / slot_name("castle", 2)).string(), "old 2");
    const fs::path shared = folder.path() / c.folder;
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
    fs::create_symlink(behind, shared / "maps");
    ASSERT_EQ(lchown((shared / "maps").c_str(), c.link_owner, 0), 0);
    const std::string source =
        std::string(c.folder) + "/maps/deeper/castle.map";
    snapshot before = take_snapshot(behind);
    // The per-file folder lies behind the link; without -dir the slots
    // would too.
    const std::string per_file =
        std::string(c.folder) + "/maps/deeper/castle/" + slot_name("castle", 1);
    const std::string beside =
        std::string(c.folder) + "/maps/deeper/" + slot_name("castle", 1);
    if (c.followed) {
      EXPECT_EQ(run({"-dir", source}),
                backed_up_line(source, per_file) + COMPLETE);
      EXPECT_EQ(run({"-max", "2", source}),
                backed_up_line(source, beside) + COMPLETE);
      EXPECT_EQ(
          read_file(
              (behind / "deeper/castle" / slot_name("castle", 1)).string()),
          "castle");
    } else {
      EXPECT_EQ(run({"-dir", source}), failed_line(source, per_file) + COMPLETE)
          << c.folder;
      EXPECT_EQ(run({"-max", "2", source}),
                failed_line(source, beside) + COMPLETE)
          << c.folder;
      EXPECT_EQ(take_snapshot(behind), before) << c.folder;
    }
  }
}

// Whether the watch saw a file named pipe opened.
bool pipe_opened(int watch) {
  alignas(inotify_event) char buffer[4096];
  bool opened = false;
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      opened = opened || (event->len > 0 && strcmp(event->name, "pipe") == 0);
      at += sizeof(inotify_event) + event->len;
    }
  }
  return opened;
}

// A -dir folder that someone made before the run, where others may write,
// holds links of its maker's at its slots, here to a pipe in a closed
// folder and to a device. Unless root, the run's user or the owner of the
// folder it stands in made it, or only that owner may write there, it is
// not used, as a planted link in its place is not: the copy fails and
// nothing in it is opened, made or deleted. A folder that is used has its
// links at slots followed by the usual rule.
TEST_F(SharedFolder, DirFolderMadeByAnotherUserIsUsedOnlyAsALinkWouldBe) {
  struct made_case {
    const char* name;
    mode_t parent_mode;
    uid_t parent_owner;
    uid_t folder_owner;
    uid_t runner;
    // The slot the backup lands in; 0 where the folder is not used.
    int slot;
  };
  // Neither root nor the run's user, where the run is user 65534's.
  constexpr uid_t THIRD_USER = 1;
  const made_case cases[] = {
      {"sticky", 01777, 0, OTHER_USER, 0, 0},
      {"group", 0775, 0, OTHER_USER, 0, 0},
      {"own", 01777, 0, 0, 0, 3},
      {"parent owner's", 01777, OTHER_USER, OTHER_USER, 0, 3},
      {"closed", 0755, 0, OTHER_USER, 0, 3},
      // The pipe's folder is closed to user 65534: slot 1 opens not.
      {"sticky, run by 65534", 01777, 0, THIRD_USER, OTHER_USER, 0},
      {"root's, run by 65534", 01777, 0, 0, OTHER_USER, 1},
      {"own, run by 65534", 01777, 0, OTHER_USER, OTHER_USER, 1},
  };
  const fs::path shared = folder.path() / "s";
  const fs::path made = shared / "c";
  const fs::path closed = folder.path() / "closed";
  fs::create_directory(closed);
  // The program where user 65534 may run it: the build may lie below a
  // folder closed to others.
  temp_folder tools;
  const std::string program = tools.at("quolt");
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
  fs::permissions(tools.path(), open);
  fs::copy_file(QUOLT_EXE, program);
  fs::permissions(program, open);
  ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((closed / "pipe").c_str(), 0666), 0);
  for (const made_case& c : cases) {
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), c.parent_owner, c.parent_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.parent_mode), 0);
    write_file((shared / "c.map").string(), "the run's own castle");
    fs::create_directory(made);
    fs::create_symlink(closed / "pipe", made / "c0001.map");
    fs::create_symlink("/dev/null", made / "c0002.map");
    for (const char* name : {"c0001.map", "c0002.map"}) {
      ASSERT_EQ(lchown((made / name).c_str(), c.folder_owner, 0), 0);
    }
    ASSERT_EQ(chown(made.c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(chmod(made.c_str(), 0777), 0);
    snapshot before = take_snapshot(made);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, closed.c_str(), IN_OPEN), 0);
    fault_setup setup;
    setup.unprivileged = c.runner != 0;
    started_program started = start_with_faults(program, {"-dir", "s/c.map"},
                                                folder.path().string(), setup);
    program_result result = finish_program(started);
    EXPECT_EQ(result.status, 0) << c.name;
    // Only a folder that is used has its links followed, and only root
    // may open the pipe.
    EXPECT_EQ(pipe_opened(watch), c.slot != 0 && c.runner == 0) << c.name;
    close(watch);
    if (c.slot == 0) {
      EXPECT_EQ(after_banner(result.out),
                failed_line("s/c.map", "s/c/c0001.map") + COMPLETE)
          << c.name;
      EXPECT_EQ(take_snapshot(made), before) << c.name;
      continue;
    }
    const std::string slot = slot_name("c", c.slot);
    EXPECT_EQ(after_banner(result.out),
              backed_up_line("s/c.map", "s/c/" + slot) + COMPLETE)
        << c.name;
    // Read only once it is a file: a link to the pipe would hold the test.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(made / slot))) << c.name;
    EXPECT_EQ(read_file((made / slot).string()), "the run's own castle")
        << c.name;
  }
}

// In a folder where others may rename, what the run checked (a link or a
// device at -out, a link at a slot) is swapped by another user for a link
// of theirs while the run is held at the call that uses it: the run goes
// where the entry it checked leads, or the copy fails, and the other
// user's link leads it nowhere. An entry looked up again by its name
// would hand the write, or the look at a slot, to the other user: here
// their links lead to a file of the victim's and to a pipe in a closed
// folder.
struct swap_case {
  const char* name;
  // The -out destination; none for a ring beside the source.
  const char* out;
  const char* source;
  // The call held while the swap is made: the first of its kind, or the
  // nth that names named.
  const char* held_call;
  long held_number;
  const char* named;
  int nth;
  // The other user's link that is moved over the entry swapped.
  const char* swapped_in;
  const char* swapped;
  const char* printed_as;
  bool backed_up;
  // Where the copy must land, if it is backed up.
  const char* lands_in;
};

const swap_case SWAP_CASES[] = {
    {"own link at -out", "w/latest.map", "a.map", "readlinkat", SYS_readlinkat,
     nullptr, 1, "to_victim", "latest.map", "w/latest.map", true,
     "mine/target.txt"},
    {"device at -out", "w/sink", "a.map", "openat", SYS_openat, "sink", 1,
     "to_victim", "sink", "w/sink", false, nullptr},
    // Its first open refuses to follow the link; the second uses it.
    {"own link at a slot", nullptr, "w/c.map", "openat", SYS_openat,
     "c0001.map", 2, "to_pipe", "c0001.map", "w/c0001.map", true,
     "w/c0001.map"},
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

// The run's own entries in w, where anyone may rename: a link to a file
// of its own, a device node, a ring whose slot 1 is a link to nothing;
// and beside them the other user's links.
void lay_out_swap(const fs::path& dir, const std::string& source) {
  fs::remove_all(dir);
  for (const char* made : {"victim", "mine", "closed", "w"}) {
    fs::create_directories(dir / made);
  }
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "closed/pipe").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "w").c_str(), 0777), 0);
  write_file((dir / "a.map").string(), source);
  write_file((dir / "w/c.map").string(), source);
  write_file((dir / "victim/keep.txt").string(), "the victim's file");
  write_file((dir / "mine/target.txt").string(), "the run's own target");
  fs::create_symlink("../mine/target.txt", dir / "w/latest.map");
  fs::create_symlink("gone.map", dir / "w/c0001.map");
  ASSERT_EQ(mknod((dir / "w/sink").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink("../victim/keep.txt", dir / "w/to_victim");
  fs::create_symlink("../closed/pipe", dir / "w/to_pipe");
  for (const char* theirs : {"w/to_victim", "w/to_pipe"}) {
    ASSERT_EQ(lchown((dir / theirs).c_str(), OTHER_USER, OTHER_USER), 0);
  }
}

std::vector<std::string> traced_args(const swap_case& c,
                                     const std::vector<std::string>& options,
                                     const std::string& trace) {
  std::vector<std::string> args = {
      "-f", "-qq",
      "-o", trace,
      "-E", "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(QUOLT_EXE);
  if (c.out != nullptr) {
    args.insert(args.end(), {"-out", c.out});
  }
  args.push_back(c.source);
  return args;
}

TEST_F(SharedFolder, SwapAfterTheCheckNeverSteersTheRun) {
  REQUIRE_STRACE();
  const std::string source = "the run's own map";
  const fs::path dir = folder.path() / "swap";
  temp_folder tools;
  const std::string trace = tools.at("trace");
  for (const swap_case& c : SWAP_CASES) {
    lay_out_swap(dir, source);
    int when = 1;
    if (c.named != nullptr) {
      fault_setup counting;
      counting.time_limit_seconds = 20;
      started_program counted = start_with_faults(
          installed("strace"),
          traced_args(c, {"-e", std::string("trace=") + c.held_call}, trace),
          dir.string(), counting);
      finish_program(counted);
      when = call_number(read_file(trace), c.held_call, c.named, c.nth);
      ASSERT_GT(when, 0) << c.name << read_file(trace);
      lay_out_swap(dir, source);
    }
    fault_setup setup;
    setup.time_limit_seconds = 60;
    started_program tracer = start_with_faults(
        installed("strace"),
        traced_args(
            c,
            {"-e", std::string("inject=") + c.held_call +
                       ":delay_enter=3000000:when=" + std::to_string(when)},
            "/dev/null"),
        dir.string(), setup);
    ASSERT_GT(tracer.pid, 0) << c.name;
    const pid_t run = traced_program(tracer.pid, QUOLT_EXE);
    ASSERT_TRUE(wait_until_in_call(run, {c.held_number})) << c.name;
    int w = open((dir / "w").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    EXPECT_TRUE(rename_as_other_user(w, c.swapped_in, c.swapped)) << c.name;
    close(w);
    // Made while the run was still held, or the case shows nothing.
    EXPECT_TRUE(wait_until_in_call(run, {c.held_number}, 0.5)) << c.name;
    program_result result = finish_program(tracer);
    EXPECT_EQ(after_banner(result.out),
              (c.backed_up ? backed_up_line(c.source, c.printed_as)
                           : failed_line(c.source, c.printed_as)) +
                  COMPLETE)
        << c.name;
    EXPECT_EQ(read_file((dir / "victim/keep.txt").string()),
              "the victim's file")
        << c.name;
    // Read only where it is a file: a link to the pipe would hang the read.
    if (c.lands_in != nullptr) {
      const fs::path landed = dir / c.lands_in;
      const bool file = fs::is_regular_file(fs::symlink_status(landed));
      EXPECT_TRUE(file) << c.name;
      if (file) {
        EXPECT_EQ(read_file(landed.string()), source) << c.name;
      }
    }
  }
}

// The ring's folder is swapped for another while the run scans it: the
// slot chosen is no longer where the path leads, so the copy fails, and
// neither folder gets it, rather than land in the folder first opened
// under a line that names the other.
TEST_F(SharedFolder, FolderSwappedDuringTheRunFailsTheCopyWritingNeither) {
  const fs::path ring = folder.path() / "ring";
  const fs::path first = folder.path() / "first";
  const fs::path decoy = folder.path() / "decoy";
  for (int trial = 0; trial < 20; ++trial) {
    fs::remove_all(ring);
    fs::remove_all(first);
    fs::remove_all(decoy);
    fs::create_directory(ring);
    fs::create_directory(decoy);
    write_file((ring / "castle.map").string(), "new");
    write_file((ring / "castle0001.map").string(), "one");
    write_file((ring / "castle0003.map").string(), "oldest");
    write_file((decoy / "castle0001.map").string(), "decoy one");
    write_file((decoy / "castle0003.map").string(), "decoy three");
    snapshot decoy_before = take_snapshot(decoy);
    on_first_open swap(ring, "castle0001.map", [&] {
      fs::rename(ring, first);
      fs::rename(decoy, ring);
    });
    program_result result =
        run_program(QUOLT_EXE, {"ring/castle.map"}, folder.path().string());
    swap.finish(fs::exists(first) ? first : ring, "castle0001.map");
    const fs::path decoy_now = fs::exists(first) ? ring : decoy;
    const fs::path first_now = fs::exists(first) ? first : ring;
    EXPECT_EQ(take_snapshot(decoy_now), decoy_before) << "trial " << trial;
    // The swap may also come once the run is done.
    if (after_banner(result.out) ==
        backed_up_line("ring/castle.map", "ring/castle0002.map") + COMPLETE) {
      EXPECT_EQ(read_file((first_now / "castle0002.map").string()), "new");
      continue;
    }
    EXPECT_EQ(after_banner(result.out),
              failed_line("ring/castle.map", "ring/castle0002.map") + COMPLETE)
        << "trial " << trial;
    // A swap that lands after the gap is made costs the oldest backup, as
    // any failed copy's gap does.
    snapshot now = take_snapshot(first_now);
    if (now.count("castle0003.map") != 0) {
      EXPECT_EQ(now["castle0003.map"], "oldest") << "trial " << trial;
      now.erase("castle0003.map");
    }
    snapshot expected = {{"castle.map", "new"}, {"castle0001.map", "one"}};
    EXPECT_EQ(now, expected) << "trial " << trial;
  }
}

}  // namespace
