/*
 * Checks how a path is taken apart into folder, name and extension, comparing each result with a
 * table of literal cases. split_folder fills the caller's buffer and split_name points into the
 * path, while cut_extension shortens the name it is given in place. The SplitPath table and the
 * folder name test run under both the host's rules and the Windows-shaped ones, choosing expected
 * answers by the rule set's own flags.
 */
#include "backup/split_path.h"
#include "host_path_rules.h"
#include "windows_shaped_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "backup/path_buffer.h"

namespace {

// The rules of the platform the tests run on.
const path_rules& RULES = host_path_rules();

struct extension_case {
  const char* name;
  const char* cut_name;
  const char* extension;
};

// The last dot after the last separator divides the name, unless it is the very first character:
// ".map" stays whole, yet "dir/.map" is cut to "dir/" and "map", and ".." to "." and "".
TEST(CutExtension, FollowsTheBackwardScan) {
  const extension_case cases[] = {
      {"castle.map", "castle", "map"},
      {"castle", "castle", ""},
      {"castle.", "castle", ""},
      {".map", ".map", ""},
      {".hidden", ".hidden", ""},
      {"a.b.c", "a.b", "c"},
      {"x", "x", ""},
      {"", "", ""},
      {"dir\\.map", "dir\\", "map"},
      {"dir/.map", "dir/", "map"},
      {"maps.old\\castle", "maps.old\\castle", ""},
      {"maps.old/castle", "maps.old/castle", ""},
      {"a.", "a", ""},
      {"..", ".", ""},
  };
  for (const extension_case& c : cases) {
    char name[PATH_BUF_SIZE];
    // The cut writes into its argument, so the literal is copied to a writable buffer first.
    strcpy(name, c.name);
    const char* extension = cut_extension(RULES, name);
    EXPECT_STREQ(name, c.cut_name) << "name " << c.name;
    EXPECT_STREQ(extension, c.extension) << "name " << c.name;
  }
}

TEST(CutExtension, NoExtensionLeavesTheNameWholeAndIsTheSharedEmptyString) {
  char first[] = "castle";
  char second[] = ".map";
  const char* none = cut_extension(RULES, first);
  // Compares addresses, not text: both calls must return the same pointer.
  EXPECT_EQ(none, cut_extension(RULES, second));
  EXPECT_EQ(none[0], '\0');
  EXPECT_EQ(strlen(first), 6u);
}

struct split_case {
  const char* path;
  const char* dir;
  const char* name;
};

TEST(SplitPath, LastSeparatorOfEitherKindDividesDirectoryAndName) {
  const split_case cases[] = {
      {"C:\\maps\\castle.map", "C:\\maps\\", "castle.map"},
      {"castle.map", "", "castle.map"},
      {"maps/sub\\castle", "maps/sub\\", "castle"},
      {"maps\\sub/castle", "maps\\sub/", "castle"},
      {"maps/", "maps/", ""},
      {"/", "/", ""},
      {"", "", ""},
      {"/abs/path/file.txt", "/abs/path/", "file.txt"},
  };
  // A leading drive belongs to the directory part where there are drives.
  const split_case with_drive = {"C:castle.map", "C:", "castle.map"};
  // Without drive letters the colon is an ordinary character, so the whole path is the name.
  const split_case without = {"C:castle.map", "", "C:castle.map"};
  const path_rules* const rule_sets[] = {&RULES, &windows_shaped_rules()};
  for (const path_rules* rules : rule_sets) {
    std::vector<split_case> all(std::begin(cases), std::end(cases));
    all.push_back(rules->drive_letters ? with_drive : without);
    for (const split_case& c : all) {
      char dir[PATH_BUF_SIZE];
      // Filled with non-zero bytes so that an empty folder part passes only if split_folder writes
      // the terminator itself.
      memset(dir, 'x', sizeof dir);
      split_folder(*rules, c.path, dir);
      EXPECT_STREQ(dir, c.dir) << "path " << c.path;
      // For the first case the name must start at offset 18 - 10 = 8; for "maps/" it is the path's
      // own terminator.
      const char* name = split_name(*rules, c.path);
      EXPECT_STREQ(name, c.name) << "path " << c.path;
      // The name is a view into the path, not a copy.
      EXPECT_EQ(name, c.path + strlen(c.path) - strlen(c.name));
    }
  }
}

// A per-file folder named so would be the folder it lies in or the one
// above: its copies would land, and delete, outside it. Where trailing
// spaces and dots are dropped, "...", ".. " and " " are such names too.
TEST(FolderNames, DotsNameNoFolderOfTheirOwn) {
  struct folder_name_case {
    const char* name;
    bool own_where_kept;
    bool own_where_dropped;
  };
  // "a." is true in both columns because a letter remains once the dot is dropped, whereas "..."
  // loses everything.
  const folder_name_case cases[] = {
      {"", false, false},     {".", false, false},     {"..", false, false},
      {"...", true, false},   {".. ", true, false},    {". .", true, false},
      {" ", true, false},     {"a", true, true},       {"a.", true, true},
      {".a", true, true},     {"..a", true, true},     {"a..", true, true},
      {"castle", true, true}, {".hidden", true, true},
  };
  const path_rules* const rule_sets[] = {&RULES, &windows_shaped_rules()};
  for (const path_rules* rules : rule_sets) {
    for (const folder_name_case& c : cases) {
      EXPECT_EQ(names_a_folder_of_its_own(*rules, c.name),
                rules->trims_name_ends ? c.own_where_dropped : c.own_where_kept)
          << "\"" << c.name << "\"";
    }
  }
}

TEST(SplitPath, NameEndingInSeparatorHasNoExtension) {
  char name[PATH_BUF_SIZE];
  // split_name yields an empty name here, which cut_extension must accept and leave empty.
  strcpy(name, split_name(RULES, "C:\\maps\\"));
  EXPECT_STREQ(cut_extension(RULES, name), "");
  EXPECT_STREQ(name, "");
}

}  // namespace
