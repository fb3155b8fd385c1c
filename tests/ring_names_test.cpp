// Which names belong to a ring, and which rings may share a slot, as the
// platform's file system tells names apart: on Windows case is folded for
// every letter and a name's trailing spaces and dots are dropped.
#include "backup/ring_names.h"
#include "host_path_rules.h"
#include "windows_shaped_rules.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// Picks the column of expected results that the host's own rules are held to: windows here, posix
// in the other branch.
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

namespace {

const path_rules& RULES = host_path_rules();

// One name tried against one ring, with the answer expected under each kind of file system.
struct slot_name_case {
  const char* name;
  // The ring is given by its two parts: what precedes the number, and the extension without its
  // dot.
  const char* ring;
  const char* ext;
  bool posix;
  bool windows;
};

TEST(RingNames, SlotNamesAsTheFileSystemOpensThem) {
  // The number has at least four digits, so castle001.map is refused while castle10000.map is a
  // slot. In level10001.map the ring level1 takes its own 1 off first, which leaves 0001. Under
  // Windows rules the extension " " is dropped along with the dot before it, so castle0001 is a
  // slot of that ring. The space in "castle 0001.map" is not trailing, so it counts everywhere.
  const slot_name_case cases[] = {
      {"castle0001.map", "castle", "map", true, true},
      {"castle10000.map", "castle", "map", true, true},
      {"castle001.map", "castle", "map", false, false},
      {"castle0001.bak", "castle", "map", false, false},
      {"castle0001.map.x", "castle", "map", false, false},
      {"castle0001", "castle", "map", false, false},
      {"level10001.map", "level1", "map", true, true},
      {"CASTLE0001.MAP", "castle", "map", false, true},
      {"castle0001.map ", "castle", "map", false, true},
      {"castle0001.map. .", "castle", "map", false, true},
      {"castle0001.map", "castle", "map ", false, true},
      {"castle0001.map", "castle", "map.", false, true},
      {"castle0001", "castle", " ", false, true},
      {"castle 0001.map", "castle", "map", false, false},
  };
  for (const slot_name_case& c : cases) {
    EXPECT_EQ(is_slot_name(RULES, c.name, c.ring, c.ext),
              ON_WINDOWS ? c.windows : c.posix)
        << '"' << c.name << "\" of ring \"" << c.ring << "\" \"" << c.ext
        << '"';
    // Checked on each platform, so the windows column is exercised even where the host's rules are
    // POSIX ones.
    EXPECT_EQ(is_slot_name(windows_shaped_rules(), c.name, c.ring, c.ext),
              c.windows)
        << "Windows-shaped: \"" << c.name << "\" of ring \"" << c.ring
        << "\" \"" << c.ext << '"';
  }
}

struct meeting_case {
  const char* name_a;
  const char* ext_a;
  const char* name_b;
  const char* ext_b;
  // The highest slot number either ring may reach; it decides whether numbers of five digits come
  // into play.
  int max;
  bool posix;
  bool windows;
};

TEST(RingNames, RingsMeetWhereTheirSlotsMayBeOneFile) {
  // Slot 10001 of level and slot 1 of level1 are both level10001.map, so these rings meet at 20000
  // but not at 9999. The rings file1 and file10 stay apart: file100001.map would need the number
  // 00001 in file1, and numbers are padded to four digits only.
  const meeting_case cases[] = {
      {"castle", "map", "castle", "map", 1000, true, true},
      {"castle", "map", "castle", "rmf", 1000, false, false},
      {"level", "map", "level1", "map", 20000, true, true},
      {"level1", "map", "level", "map", 20000, true, true},
      {"level", "map", "level1", "map", 9999, false, false},
      {"file1", "map", "file10", "map", 1000, false, false},
      {"castle", "map", "CASTLE", "MAP", 1000, false, true},
      {"castle", "map", "castle", "map ", 1000, false, true},
      {"castle", "map.", "castle", "map", 1000, false, true},
      {"level", "map", "LEVEL1", "map.", 20000, false, true},
  };
  for (const meeting_case& c : cases) {
    EXPECT_EQ(
        rings_may_meet(RULES, c.name_a, c.ext_a, c.name_b, c.ext_b, c.max),
        ON_WINDOWS ? c.windows : c.posix)
        << c.name_a << "." << c.ext_a << " and " << c.name_b << "." << c.ext_b
        << " up to " << c.max;
    EXPECT_EQ(rings_may_meet(windows_shaped_rules(), c.name_a, c.ext_a,
                             c.name_b, c.ext_b, c.max),
              c.windows)
        << "Windows-shaped: " << c.name_a << "." << c.ext_a << " and "
        << c.name_b << "." << c.ext_b << " up to " << c.max;
  }
}

#ifdef _WIN32
// Every letter's case is folded, as the file system folds it, not only
// ASCII's: Ä and ä in the Western code page.
TEST(RingNames, CaseIsFoldedBeyondAscii) {
  if (GetACP() != 1252) {
    GTEST_SKIP() << "the bytes below are the Western code page's";
  }
  EXPECT_TRUE(is_slot_name(RULES, "\xc4pfel0001.map", "\xe4pfel", "map"));
  EXPECT_TRUE(rings_may_meet(RULES, "\xc4pfel", "map", "\xe4pfel", "MAP", 5));
  // Folding joins the two cases of a letter, not a letter and its unaccented form.
  EXPECT_FALSE(is_slot_name(RULES, "\xc4pfel0001.map", "apfel", "map"));
}
#endif

}  // namespace
