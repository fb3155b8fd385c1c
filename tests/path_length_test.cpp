// Paths that would not fit a path buffer are reported whole and touch
// nothing; none is ever cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "back_up_in_process.h"
#include "backup/backup_batch.h"
#include "backup/path_buffer.h"
#include "backup/run_settings.h"
#include "cli/back_up_listed.h"
#include "expected_output.h"
#include "fake_disk.h"

namespace {

using changes = std::vector<std::string>;

class PathLength : public testing::Test {
 protected:
  std::string back_up(const std::string& listed) {
    return back_up_on(disk, settings, listed);
  }

  // Slots 1 to count of dir's castle.map exist.
  void take_slots(const std::string& dir, int count) {
    disk.put_ring(dir + "castle", 1, count);
  }

  std::string source_at_the_edge(int taken);

  // A directory part that makes "<dir>castle" exactly length characters.
  static std::string dir_for(size_t length) {
    // The 7 is castle plus the slash, so length must be at least 7: dir_for(251) is 244 d's and a
    // slash, 245 characters.
    return std::string(length - 7, 'd') + "/";
  }

  run_settings settings;
  fake_disk disk;
};

TEST_F(PathLength, SlotPathAtTheLimitIsUsed) {
  // castle + 0001.map is 14 characters: 245 + 14 = 259.
  std::string dir = dir_for(245 + 6);
  disk.files[dir + "castle.map"] = "";
  EXPECT_EQ(back_up(dir + "castle.map"),
            backed_up_line(dir + "castle.map", dir + "castle0001.map"));
}

// Nothing is even opened: a source that may never end would hold the run,
// and a folder per file would be made for a copy that cannot be.
TEST_F(PathLength, SlotPathOneOverIsReportedAndNothingIsTouched) {
  struct over_case {
    bool dir_per_file;
    // The directory part, and the slot folder after it.
    std::string dir;
    std::string folder;
  };
  // castle0001.map is 14 characters, castle and its separator 7.
  const over_case cases[] = {
      {false, dir_for(246 + 6), ""},
      {true, dir_for(239 + 6), std::string("castle") + FOLDER_SEPARATOR},
  };
  for (const over_case& c : cases) {
    disk = fake_disk();
    settings.dir_per_file = c.dir_per_file;
    disk.files[c.dir + "castle.map"] = "";
    EXPECT_EQ(back_up(c.dir + "castle.map"),
              too_long_line(c.dir + c.folder + "castle0001.map"));
    EXPECT_EQ(disk.changes, changes{});
    for (const std::string& step : disk.steps) {
      EXPECT_NE(step.rfind("open ", 0), 0u) << step;
      EXPECT_NE(step.rfind("look at ", 0), 0u) << step;
    }
  }
}

// A source whose slot 9999 fits exactly and slot 10000 is one character
// too long, with slots 1 to taken already there.
std::string PathLength::source_at_the_edge(int taken) {
  std::string dir = dir_for(245 + 6);
  disk.files[dir + "castle.map"] = "";
  // Well above 9999, so that path length and not the ring's size ends the scan: castle9999.map
  // gives 245 + 14 = 259, castle10000.map 245 + 15 = 260.
  settings.max_backups = 20000;
  take_slots(dir, taken);
  return dir;
}

TEST_F(PathLength, ScanEndsAtTheFirstSlotThatDoesNotFit) {
  std::string dir = source_at_the_edge(9999);
  std::string source = dir + "castle.map";
  EXPECT_EQ(back_up(source), too_long_line(dir + "castle10000.map"));
  EXPECT_EQ(disk.changes, changes{});
}

TEST_F(PathLength, SlotAfterTheCopyThatCannotBeFormedIsLeftAlone) {
  // Slot 9999 is the first free one and still fits. Clearing the slot after it would need a path
  // of 260 characters, so the copy stays the only change and is reported as done.
  std::string dir = source_at_the_edge(9998);
  std::string source = dir + "castle.map";
  EXPECT_EQ(back_up(source), backed_up_line(source, dir + "castle9999.map"));
  EXPECT_EQ(disk.changes,
            changes{"copy " + source + " " + dir + "castle9999.map"});
}

TEST_F(PathLength, FolderPathThatDoesNotFitMakesNoFolderAndNoCopy) {
  settings.dir_per_file = true;
  backup_target target;
  std::string dir = std::string(99, 'd') + "/";
  std::string name(159, 'n');
  copy_path(target.source_path, "castle.map");
  copy_path(target.source_dir, dir.c_str());
  copy_path(target.source_name, name.c_str());
  copy_path(target.backup_ext, "map");
  disk.files["castle.map"] = "";
  captured_lines lines(disk.rules());
  backup_batch batch(settings, disk, lines.printer());
  batch.add(target);
  batch.make_pending_copies();
  EXPECT_EQ(lines.text(), too_long_line(dir + name + FOLDER_SEPARATOR));
  EXPECT_EQ(disk.changes, changes{});
}

TEST_F(PathLength, EachCompanionThatDoesNotFitIsReportedOnItsOwn) {
  // The bare name fits at 256 characters, but either extension makes it 260. The first refusal
  // must not keep the second from being reported.
  std::string listed(256, 'c');
  EXPECT_EQ(back_up(listed),
            too_long_line(listed + ".map") + too_long_line(listed + ".rmf"));
  EXPECT_EQ(disk.changes, changes{});
}

TEST(PathBuffer, CopyRefusesWhatDoesNotFit) {
  char buffer[PATH_BUF_SIZE];
  EXPECT_TRUE(copy_path(buffer, std::string(259, 'a').c_str()));
  EXPECT_EQ(std::string(buffer), std::string(259, 'a'));
  // The buffer still holds the 259 a's here; a refused copy empties it, leaving neither the old
  // path nor a shortened one.
  EXPECT_FALSE(copy_path(buffer, std::string(260, 'b').c_str()));
  EXPECT_STREQ(buffer, "");
}

}  // namespace
