// Slot paths formed from a source's parts, in process.
#include "backup/slot_path_former.h"
#include "host_path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/disk_interface.h"
#include "expected_output.h"

namespace {

// Checks how a source's folder, name and extension and a slot number become a slot's path. Each
// test fills a target, hands it to begin_slot_paths once, then calls format_slot_path, which takes
// only a number and writes into the target's slot_path. The cases cover padding, reuse of one
// former and a path that is too long.
struct slot_case {
  const char* dir;
  const char* name;
  const char* ext;
  bool dir_per_file;
  int n;
  std::string path;
};

TEST(SlotPaths, NumberPaddedToFourDigitsNeverCut) {
  const std::string sep = FOLDER_SEPARATOR;
  // The dot before the extension is added whatever the extension holds, so ".bak" gives two dots
  // and an empty one leaves a trailing dot.
  const slot_case cases[] = {
      {"C:\\maps\\", "castle", "map", false, 7, "C:\\maps\\castle0007.map"},
      {"", "castle", "map", false, 1, "castle0001.map"},
      {"", "castle", "map", false, 9999, "castle9999.map"},
      {"", "castle", "map", false, 10000, "castle10000.map"},
      {"", "castle", "map", false, 999999, "castle999999.map"},
      {"", "castle", "map", false, 1000000, "castle1000000.map"},
      {"", "castle", ".bak", false, 1, "castle0001..bak"},
      {"", "castle", "", false, 1, "castle0001."},
      {"", "", "map", false, 3, "0003.map"},
      {"maps/", "castle", "map", true, 7,
       "maps/castle" + sep + "castle0007.map"},
      {"", "castle", "map", true, 12345, "castle" + sep + "castle12345.map"},
  };
  for (const slot_case& c : cases) {
    run_settings settings;
    settings.dir_per_file = c.dir_per_file;
    backup_target target;
    copy_path(target.source_dir, c.dir);
    copy_path(target.source_name, c.name);
    copy_path(target.backup_ext, c.ext);
    slot_path_former slots;
    // The target's parts must be set by now: format_slot_path is given none of them.
    begin_slot_paths(slots, settings, target, host_path_rules());
    ASSERT_TRUE(format_slot_path(slots, c.n, target.slot_path)) << c.path;
    EXPECT_EQ(target.slot_path, c.path);
  }
}

TEST(SlotPaths, LaterNumbersReuseTheSamePrefix) {
  run_settings settings;
  backup_target target;
  copy_path(target.source_name, "castle");
  copy_path(target.backup_ext, "map");
  slot_path_former slots;
  begin_slot_paths(slots, settings, target, host_path_rules());
  ASSERT_TRUE(format_slot_path(slots, 12345, target.slot_path));
  // The shorter path comes second on purpose: without a fresh end, the last letter of
  // castle12345.map would survive as castle0002.mapp.
  ASSERT_TRUE(format_slot_path(slots, 2, target.slot_path));
  EXPECT_STREQ(target.slot_path, "castle0002.map");
}

TEST(SlotPaths, OneTooLongIsLeftEmptyAndKeptWholeForTheMessage) {
  run_settings settings;
  backup_target target;
  const std::string name(250, 'n');  // + "0001.map56" = 260 characters
  copy_path(target.source_name, name.c_str());
  copy_path(target.backup_ext, "map56");
  slot_path_former slots;
  begin_slot_paths(slots, settings, target, host_path_rules());
  EXPECT_FALSE(format_slot_path(slots, 1, target.slot_path));
  // Empty rather than cut, since a shortened path could name some other file.
  EXPECT_STREQ(target.slot_path, "");
  EXPECT_EQ(std::string(slots.formed), name + "0001.map56");
}

}  // namespace
