// The ring on the platform's real disk, in a folder of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "backup/path_buffer.h"
#include "backup/run_settings.h"
#include "cli/back_up_listed.h"
#include "temp_folder.h"

namespace {

class SlotRing : public testing::Test {
 protected:
  std::string slot(int n, const std::string& ext = "map") const {
    char name[64];
    snprintf(name, sizeof name, "castle%04d.%s", n, ext.c_str());
    return folder.at(name);
  }

  // Backs the source up once and returns what was printed.
  std::string back_up(const std::string& listed) {
    backup_target target;
    testing::internal::CaptureStdout();
    back_up_listed(listed.c_str(), settings, target, platform_disk());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::set<int> slots_present(int highest) const {
    std::set<int> present;
    for (int n = 1; n <= highest; ++n) {
      if (file_exists(slot(n))) {
        present.insert(n);
      }
    }
    return present;
  }

  temp_folder folder;
  std::string source = folder.at("castle.map");
  run_settings settings;
};

struct ring_run {
  int written;
  std::set<int> present;
};

TEST_F(SlotRing, SevenRunsOfARingOfThree) {
  settings.max_backups = 3;
  const ring_run runs[] = {
      {1, {1}},    {2, {1, 2}},    {3, {1, 2, 3}}, {1, {1, 3}},
      {2, {1, 2}}, {3, {1, 2, 3}}, {1, {1, 3}},
  };
  int run = 0;
  for (const ring_run& expected : runs) {
    ++run;
    std::string content = "version " + std::to_string(run);
    write_file(source, content);
    EXPECT_EQ(back_up(source),
              source + " backed up to " + slot(expected.written) + "\n")
        << "run " << run;
    EXPECT_EQ(read_file(slot(expected.written)), content) << "run " << run;
    EXPECT_EQ(slots_present(5), expected.present) << "run " << run;
  }
  // Slots never move: slot 3 still holds the third run's copy.
  EXPECT_EQ(read_file(slot(3)), "version 6");
}

TEST_F(SlotRing, EmptyRingWithDefaultLimitWritesSlotOne) {
  write_file(source, "x");
  back_up(source);
  EXPECT_EQ(folder.entries(),
            (std::set<std::string>{"castle.map", "castle0001.map"}));
}

TEST_F(SlotRing, LimitOfOneAlwaysReplacesSlotOneAndClearsSlotTwo) {
  settings.max_backups = 1;
  write_file(slot(2), "stale");
  for (int run = 1; run <= 3; ++run) {
    write_file(source, "run " + std::to_string(run));
    back_up(source);
    EXPECT_EQ(read_file(slot(1)), "run " + std::to_string(run));
    EXPECT_EQ(slots_present(3), std::set<int>{1});
  }
}

TEST_F(SlotRing, LoweredLimitLeavesHigherSlotsAlone) {
  for (int n = 1; n <= 6; ++n) {
    write_file(slot(n), "old " + std::to_string(n));
  }
  write_file(source, "new");
  settings.max_backups = 4;
  // Full at the new limit: wraps to slot 1 and clears slot 2 only.
  back_up(source);
  EXPECT_EQ(read_file(slot(1)), "new");
  EXPECT_EQ(slots_present(6), (std::set<int>{1, 3, 4, 5, 6}));
  EXPECT_EQ(read_file(slot(5)), "old 5");
}

TEST_F(SlotRing, WritingTheSlotAtALoweredLimitClearsOnlyTheOneAboveIt) {
  for (int n : {1, 2, 4, 5}) {
    write_file(slot(n), "old " + std::to_string(n));
  }
  write_file(source, "new");
  settings.max_backups = 3;
  back_up(source);
  EXPECT_EQ(read_file(slot(3)), "new");
  EXPECT_EQ(slots_present(6), (std::set<int>{1, 2, 3, 5}));
}

TEST_F(SlotRing, SlotNumbersPastFourDigitsAreWrittenWhole) {
  settings.max_backups = 10001;
  for (int n = 1; n <= 9999; ++n) {
    write_file(slot(n), "");
  }
  write_file(source, "five digits");
  EXPECT_EQ(back_up(source),
            source + " backed up to " + folder.at("castle10000.map") + "\n");
  EXPECT_EQ(read_file(folder.at("castle10000.map")), "five digits");
}

TEST_F(SlotRing, MissingSourceKeepsItsSlotFreeAndClearsNothing) {
  write_file(slot(1), "first");
  write_file(slot(3), "oldest");
  EXPECT_EQ(back_up(source), "Error: file backup from " + source + " to " +
                                 slot(2) + " failed\n");
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 3}));
  EXPECT_EQ(read_file(slot(3)), "oldest");
  write_file(source, "now");
  back_up(source);
  EXPECT_EQ(read_file(slot(2)), "now");
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 2}));
}

TEST_F(SlotRing, FailedCopyAtTheWrapKeepsSlotTwo) {
  settings.max_backups = 2;
  write_file(slot(1), "one");
  write_file(slot(2), "two");
  back_up(source);
  EXPECT_EQ(read_file(slot(1)), "one");
  EXPECT_EQ(read_file(slot(2)), "two");
}

TEST_F(SlotRing, SamePathTwiceFillsTwoSuccessiveSlots) {
  write_file(source, "x");
  back_up(source);
  back_up(source);
  EXPECT_EQ(slots_present(3), (std::set<int>{1, 2}));
}

TEST_F(SlotRing, LeadingDotExtensionGivesTwoDots) {
  copy_path(settings.forced_ext, ".bak");
  write_file(source, "x");
  EXPECT_EQ(back_up(source),
            source + " backed up to " + folder.at("castle0001..bak") + "\n");
}

TEST_F(SlotRing, CompanionsEachHaveARingOfTheirOwn) {
  copy_path(settings.forced_ext, "ignored");
  write_file(folder.at("castle.map"), "map");
  write_file(folder.at("castle.rmf"), "rmf");
  write_file(slot(1, "map"), "older map");
  std::string listed = folder.at("castle");
  EXPECT_EQ(back_up(listed), listed + ".map backed up to " + slot(2, "map") +
                                 "\n" + listed + ".rmf backed up to " +
                                 slot(1, "rmf") + "\n");
  EXPECT_EQ(read_file(slot(1, "rmf")), "rmf");
}

TEST_F(SlotRing, NameEndingInADotBacksUpItsDoubleDottedCompanions) {
  write_file(folder.at("castle..map"), "map");
  write_file(folder.at("castle..rmf"), "rmf");
  back_up(folder.at("castle."));
  EXPECT_EQ(read_file(slot(1, "map")), "map");
  EXPECT_EQ(read_file(slot(1, "rmf")), "rmf");
}

TEST_F(SlotRing, ForcedDestinationTakesEveryCopy) {
  std::string out = folder.at("latest.bin");
  copy_path(settings.forced_out, out.c_str());
  settings.dir_per_file = true;
  settings.max_backups = 1;
  write_file(source, "first");
  write_file(folder.at("castle.rmf"), "second");
  EXPECT_EQ(back_up(source), source + " backed up to " + out + "\n");
  EXPECT_EQ(read_file(out), "first");
  back_up(folder.at("castle"));
  EXPECT_EQ(read_file(out), "second");
  EXPECT_EQ(folder.entries(),
            (std::set<std::string>{"castle.map", "castle.rmf", "latest.bin"}));
}

TEST_F(SlotRing, FolderPerFileHoldsTheSlots) {
  settings.dir_per_file = true;
  write_file(source, "x");
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  std::string expected_slot = folder.at("castle") + sep + "castle0001.map";
  EXPECT_EQ(back_up(source), source + " backed up to " + expected_slot + "\n");
  EXPECT_EQ(read_file(expected_slot), "x");
  back_up(source);
  EXPECT_EQ(read_file(folder.at("castle") + sep + "castle0002.map"), "x");
}

}  // namespace
