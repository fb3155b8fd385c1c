// In folders that other users can write into, nobody else's link steers a
// run: a planted link as the slot folder is refused, the folder is opened
// once and kept, and the scan opens no pipe put in a slot's place.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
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
    fault_setup setup;
    setup.unprivileged = c.runner != 0;
    started_program started = start_with_faults(QUOLT_EXE, {"-dir", "s/c.map"},
                                                folder.path().string(), setup);
    program_result result = finish_program(started);
    EXPECT_EQ(result.status, 0) << c.name;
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
    EXPECT_EQ(read_file((made / slot).string()), "the run's own castle")
        << c.name;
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
