// The ring's logic on a disk in memory, and a few runs on the platform's
// real disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "back_up_in_process.h"
#include "backup/backup_batch.h"
#include "backup/copy_steps.h"
#include "backup/disk_interface.h"
#include "backup/path_buffer.h"
#include "backup/run_settings.h"
#include "backup/turn_wait.h"
#include "captured_lines.h"
#include "cli/back_up_listed.h"
#include "expected_output.h"
#include "fake_disk.h"
#include "platform/platform_disk.h"
#include "temp_folder.h"

namespace {

class SlotRing : public testing::Test {
 protected:
  // The result is also the key looked up in disk.files, so it has to match the path formed by the
  // code under test letter for letter.
  static std::string slot(int n, const std::string& ext = "map") {
    return slot_name("maps/castle", n, ext);
  }

  std::string back_up(const std::string& listed) {
    return back_up_on(disk, settings, listed);
  }

  // Slots 1 to highest that hold a file.
  std::set<int> slots_present(int highest) const {
    std::set<int> present;
    for (int n = 1; n <= highest; ++n) {
      if (disk.files.count(slot(n)) != 0) {
        present.insert(n);
      }
    }
    return present;
  }

  void put_slots(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      disk.put_ring("maps/castle", n, n);
    }
  }

  fake_disk disk;
  const std::string source = "maps/castle.map";
  run_settings settings;
};

TEST_F(SlotRing, SevenRunsOfARingOfThree) {
  settings.max_backups = 3;
  int run = 0;
  // With a limit of 3 the runs write slots 1, 2, 3, 1, 2, 3, 1. The fourth finds no gap, takes
  // slot 1 and clears slot 2, which is the gap the fifth run fills.
  for (const ring_run& expected : RING_OF_THREE) {
    ++run;
    disk.files[source] = "version " + std::to_string(run);
    EXPECT_EQ(back_up(source), backed_up_line(source, slot(expected.written)))
        << "run " << run;
    EXPECT_EQ(disk.files[slot(expected.written)], disk.files[source])
        << "run " << run;
    // Looking up to slot 5 also catches a file written past the limit of three.
    EXPECT_EQ(slots_present(5), expected.present) << "run " << run;
  }
  // Slots never move: slot 3 still holds the sixth run's copy.
  EXPECT_EQ(disk.files[slot(3)], "version 6");
}

// One ring before and after a run: before holds the slots filled at the start, written the slot
// the run must choose, and after the slots that hold a file when it ends.
struct limit_case {
  const char* what;
  int max_backups;
  std::initializer_list<int> before;
  int written;
  std::set<int> after;
};

TEST_F(SlotRing, WhereEachRunGoesForEveryLimit) {
  // The lowest free number within the limit is taken, or 1 when there is none, and the number
  // right after it is cleared even where it lies past the limit. With limit 3 and slots 1, 2, 4
  // and 5, the run writes 3 and deletes 4, and 5 stays.
  const limit_case cases[] = {
      {"empty ring, default limit", DEFAULT_MAX_BACKUPS, {}, 1, {1}},
      {"limit of one, slot two stale", 1, {2}, 1, {1}},
      {"limit of one, slot one there", 1, {1, 2}, 1, {1}},
      {"lowered limit, full", 4, {1, 2, 3, 4, 5, 6}, 1, {1, 3, 4, 5, 6}},
      {"lowered limit, gap at it", 3, {1, 2, 4, 5}, 3, {1, 2, 3, 5}},
      {"gap in the middle", 10, {1, 2, 4}, 3, {1, 2, 3}},
      {"only the last slot free", 3, {1, 2}, 3, {1, 2, 3}},
  };
  for (const limit_case& c : cases) {
    // A new disk keeps the slots and failures of one case out of the next.
    disk = fake_disk();
    disk.files[source] = "new";
    put_slots(c.before);
    settings.max_backups = c.max_backups;
    EXPECT_EQ(back_up(source), backed_up_line(source, slot(c.written)))
        << c.what;
    EXPECT_EQ(disk.files[slot(c.written)], "new") << c.what;
    EXPECT_EQ(slots_present(8), c.after) << c.what;
  }
}

TEST_F(SlotRing, SlotNumbersPastFourDigitsAreWrittenWhole) {
  // Slots 1 to 9999 are full and the limit lies above 10000, so the first free number is the first
  // with five digits.
  settings.max_backups = 10001;
  for (int n = 1; n <= 9999; ++n) {
    // An empty file still fills its slot: what counts is that it exists, not its size.
    disk.files[slot(n)] = "";
  }
  disk.files[source] = "five digits";
  EXPECT_EQ(back_up(source), backed_up_line(source, "maps/castle10000.map"));
  EXPECT_EQ(disk.files["maps/castle10000.map"], "five digits");
}

TEST_F(SlotRing, MissingSourceKeepsItsSlotFreeAndClearsNothing) {
  put_slots({1, 3});
  // The slot is chosen before the source proves missing, so the failure line can name slot 2. Slot
  // 3 is kept, because the gap is made only once a copy is whole.
  EXPECT_EQ(back_up(source), failed_line(source, slot(2)));
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 3}));
  disk.files[source] = "now";
  back_up(source);
  EXPECT_EQ(disk.files[slot(2)], "now");
  // The same slot 2 is chosen again, and this time the copy succeeds and slot 3 is cleared for the
  // next run.
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 2}));
}

TEST_F(SlotRing, CopyThatFailsBeforeTheMoveClearsNothing) {
  struct failure_case {
    const char* what;
    int max_backups;
    std::initializer_list<int> before;
    int chosen;
    void (*fail)(fake_disk& disk, const std::string& slot);
    // Said on standard error about the chosen slot: the program's own
    // cause, where the fake disk gives none of its own.
    std::optional<own_failure> cause;
  };
  const failure_case cases[] = {
      {"unreadable source, free slot",
       5,
       {1, 3},
       2,
       [](fake_disk& d, const std::string&) {
         d.unreadable.insert("maps/castle.map");
       },
       {}},
      {"unreadable source, wrap",
       2,
       {1, 2},
       1,
       [](fake_disk& d, const std::string&) {
         d.unreadable.insert("maps/castle.map");
       },
       {}},
      {"source rewritten at every attempt",
       5,
       {1, 3},
       2,
       [](fake_disk& d, const std::string&) { d.torn_fills = COPY_ATTEMPTS; },
       {}},
      {"a folder at the free slot",
       5,
       {1, 3},
       2,
       [](fake_disk& d, const std::string& slot) {
         d.folders_at_slots.insert(slot);
       },
       own_failure::slot_is_folder},
      {"a folder at slot one of a full ring",
       2,
       {1, 2},
       1,
       [](fake_disk& d, const std::string& slot) {
         d.folders_at_slots.insert(slot);
       },
       own_failure::slot_is_folder},
      {"the slot after the free one cannot be tried",
       5,
       {1, 2, 4, 5},
       3,
       [](fake_disk& d, const std::string&) {
         d.untried_slots.insert(slot_name("maps/castle", 4));
       },
       own_failure::no_descriptors},
      {"a folder at slot one of a full ring of three",
       3,
       {1, 2, 3},
       1,
       [](fake_disk& d, const std::string& slot) {
         d.folders_at_slots.insert(slot);
       },
       own_failure::slot_is_folder},
  };
  for (const failure_case& c : cases) {
    disk = fake_disk();
    disk.files[source] = "new";
    put_slots(c.before);
    c.fail(disk, slot(c.chosen));
    settings.max_backups = c.max_backups;
    backup_target target;
    captured_lines lines(disk.rules());
    back_up_listed(source.c_str(), settings, target, disk, lines.printer());
    EXPECT_EQ(lines.text(), failed_line(source, slot(c.chosen))) << c.what;
    EXPECT_EQ(lines.errors(),
              c.cause ? "quolt: " + slot(c.chosen) + ": fake error " +
                            std::to_string(disk.error_of(*c.cause)) + "\n"
                      : "")
        << c.what;
    EXPECT_EQ(slots_present(8), std::set<int>(c.before)) << c.what;
    EXPECT_EQ(disk.changes, std::vector<std::string>{}) << c.what;
  }
}

// Once the copy is whole, the gap after its slot is made first; a move
// that then fails has spent only what the finished copy would have, the
// oldest backups, and the ring still has its gap after the newest. A full
// ring of three or more has given up slot 1 first, so that the next run
// writes it again.
TEST_F(SlotRing, MoveThatFailsHasSpentOnlyTheOldestBackup) {
  const limit_case cases[] = {
      {"free slot", 5, {1, 3}, 2, {1}},
      {"wrap of two", 2, {1, 2}, 1, {1}},
      {"wrap", 3, {1, 2, 3}, 1, {3}},
      {"wrap of five", 5, {1, 2, 3, 4, 5}, 1, {3, 4, 5}},
  };
  for (const limit_case& c : cases) {
    disk = fake_disk();
    disk.files[source] = "new";
    put_slots(c.before);
    disk.failing_copies.insert(slot(c.written));
    settings.max_backups = c.max_backups;
    EXPECT_EQ(back_up(source), failed_line(source, slot(c.written))) << c.what;
    EXPECT_EQ(slots_present(6), c.after) << c.what;
    if (c.after.count(1) != 0) {
      EXPECT_EQ(disk.files[slot(1)], "old 1") << c.what;
    }
    // The next run goes on after the newest backup.
    disk.failing_copies.clear();
    const int next = (*c.after.rbegin() % c.max_backups) + 1;
    EXPECT_EQ(back_up(source), backed_up_line(source, slot(next))) << c.what;
  }
}

// Where step comes in steps the nth time (from 1); steps.size() when it
// does not.
size_t place_of(const std::vector<std::string>& steps, const std::string& step,
                int nth = 1) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == step && --nth == 0) {
      return i;
    }
  }
  return steps.size();
}

// What the order of a backup into slot promises, and no more: the data on
// disk before anything is deleted; in the turn, the gap (when one is made)
// durable before the copy is moved in, and the move durable before the
// line says so; the line once the turn is let go of, so that a slow reader
// of the output holds up no other run.
void expect_the_order_of_a_backup(const std::vector<std::string>& steps,
                                  const std::string& gap,
                                  const std::string& slot,
                                  const std::string& line) {
  // Each a step and the time it comes.
  using step = std::pair<std::string, int>;
  const step move = {"move " + slot, 1};
  const step said = {"line: " + line, 1};
  std::vector<std::pair<step, step>> before = {
      {{"fill", 1}, {"flush temp", 1}},
      {{"flush temp", 1}, move},
      {{"turn", 1}, {"leftovers", 1}},
      {{"leftovers", 1}, move},
      {{"turn", 1}, move},
      {move, {"end turn", 1}},
      {{"end turn", 1}, said},
  };
  int move_flush = 1;
  if (!gap.empty()) {
    const step deleted = {"delete " + gap, 1};
    before.insert(before.end(), {{{"turn", 1}, deleted},
                                 {{"flush temp", 1}, deleted},
                                 {deleted, {"flush", 1}},
                                 {{"flush", 1}, move}});
    move_flush = 2;
  }
  before.insert(before.end(),
                {{move, {"flush", move_flush}}, {{"flush", move_flush}, said}});
  for (const auto& [first, then] : before) {
    size_t a = place_of(steps, first.first, first.second);
    size_t b = place_of(steps, then.first, then.second);
    EXPECT_LT(a, steps.size()) << first.first << " is missing";
    EXPECT_LT(b, steps.size()) << then.first << " is missing";
    EXPECT_LT(a, b) << first.first << " comes after " << then.first;
  }
}

TEST_F(SlotRing, StepsOfABackupInTheirOrder) {
  disk.files[source] = "new";
  put_slots({1, 3});
  {
    captured_lines lines(disk.rules(), &disk.steps);
    backup_target target;
    back_up_listed(source.c_str(), settings, target, disk, lines.printer());
  }
  expect_the_order_of_a_backup(disk.steps, slot(3), slot(2),
                               backed_up_line(source, slot(2)));
  // A rewritten source is read again, up to the limit, before the turn.
  disk = fake_disk();
  disk.files[source] = "new";
  disk.torn_fills = COPY_ATTEMPTS - 1;
  disk.named_temp_files = true;
  {
    captured_lines lines(disk.rules(), &disk.steps);
    backup_target target;
    back_up_listed(source.c_str(), settings, target, disk, lines.printer());
  }
  expect_the_order_of_a_backup(disk.steps, "", slot(1),
                               backed_up_line(source, slot(1)));
  EXPECT_EQ(place_of(disk.steps, "fill", COPY_ATTEMPTS) + 1,
            place_of(disk.steps, "flush temp"));
  EXPECT_LT(place_of(disk.steps, "flush temp"), place_of(disk.steps, "turn"));
  // A full ring of three: slot 1 is gone on disk before the gap at slot 2
  // is made, so that a cut between them sends the next run to slot 1.
  disk = fake_disk();
  disk.files[source] = "new";
  put_slots({1, 2, 3});
  settings.max_backups = 3;
  EXPECT_EQ(back_up(source), backed_up_line(source, slot(1)));
  const size_t flushed = place_of(disk.steps, "flush");
  EXPECT_LT(place_of(disk.steps, "delete " + slot(1)), flushed);
  EXPECT_LT(flushed, place_of(disk.steps, "delete " + slot(2)));
}

// Without the turn nothing is changed: whoever holds it may go on later
// from what it saw, and would then write over a backup made meanwhile. The
// copy fails after the line that says why, and names the slot it would
// have taken. A temporary file that would be seen in the folder is not
// even filled there.
TEST_F(SlotRing, TurnThatCannotBeHadFailsTheCopyAndChangesNothing) {
  struct turn_case {
    std::vector<turn_result> first;
    turn_result answer;
    std::string before_failure;
    // Why, on standard error: a wait outlasted is not a turn refused.
    own_failure cause;
  };
  // The bound said and waited is the run's own, not one the program was
  // built with, even where it is the longer.
  settings.turn_wait_seconds = DEFAULT_TURN_WAIT_SECONDS + 7;
  const int bound = settings.turn_wait_seconds;
  const turn_case cases[] = {
      {{},
       turn_result::timed_out,
       busy_line(source, bound),
       own_failure::turn_timed_out},
      {{turn_result::busy},
       turn_result::timed_out,
       waiting_line(source) + busy_line(source, bound),
       own_failure::turn_timed_out},
      {{},
       turn_result::refused,
       no_turn_line(source),
       own_failure::turn_refused},
  };
  for (const turn_case& c : cases) {
    for (bool seen : {false, true}) {
      disk = fake_disk();
      disk.named_temp_files = seen;
      disk.temp_files_seen = seen;
      disk.files[source] = "new";
      put_slots({1, 3});
      const auto before = disk.files;
      disk.turn_answers = c.first;
      disk.turn_answer = c.answer;
      backup_target target;
      captured_lines lines(disk.rules());
      back_up_listed(source.c_str(), settings, target, disk, lines.printer());
      EXPECT_EQ(lines.text(), c.before_failure + failed_line(source, slot(2)));
      EXPECT_EQ(lines.errors(), "quolt: " + slot(2) + ": fake error " +
                                    std::to_string(disk.error_of(c.cause)) +
                                    "\n");
      if (!c.first.empty()) {
        EXPECT_EQ(disk.turn_waits.back(), bound) << "the long wait's bound";
      }
      EXPECT_EQ(disk.files, before);
      EXPECT_TRUE(disk.temps.empty());
      const auto turn = disk.steps.begin() + static_cast<std::ptrdiff_t>(
                                                 place_of(disk.steps, "turn"));
      EXPECT_TRUE(std::find(turn, disk.steps.end(), "fill") == disk.steps.end())
          << "filled without the turn";
    }
  }
  // A filesystem without locks goes on without a word, as runs always did.
  disk = fake_disk();
  disk.files[source] = "new";
  disk.turn_answer = turn_result::unsupported;
  EXPECT_EQ(back_up(source), backed_up_line(source, slot(1)));
}

// A folder put in the place of the one waited for is waited for in turn;
// the wait is said once, however many folders it takes.
TEST_F(SlotRing, WaitIsSaidOnceThoughTheFolderIsReplacedDuringIt) {
  disk.files[source] = "new";
  disk.turn_answers = {turn_result::busy, turn_result::taken, turn_result::busy,
                       turn_result::taken};
  disk.folders_replaced = 1;
  EXPECT_EQ(back_up(source),
            waiting_line(source) + backed_up_line(source, slot(1)));
  EXPECT_TRUE(disk.turn_answers.empty()) << "both folders were waited for";
}

TEST_F(SlotRing, SlotThatCannotBeClearedIsSaidAndTheRunGoesOn) {
  // The slots in after include the one that should have been cleared. In the wrap case the ring
  // stays full, so the next run would find no gap and take slot 1 again.
  const limit_case cases[] = {
      {"free slot", 5, {1, 3}, 2, {1, 2, 3}},
      {"wrap", 3, {1, 2, 3}, 1, {1, 2, 3}},
  };
  for (const limit_case& c : cases) {
    disk = fake_disk();
    disk.files[source] = "new";
    put_slots(c.before);
    disk.failing_deletes.insert(slot(c.written + 1));
    settings.max_backups = c.max_backups;
    // The new backup counts as made, and the failed delete is told in a line of its own after it.
    EXPECT_EQ(back_up(source), backed_up_line(source, slot(c.written)) +
                                   "Error: could not delete " +
                                   slot(c.written + 1) + "\n")
        << c.what;
    EXPECT_EQ(slots_present(4), c.after) << c.what;
  }
}

TEST_F(SlotRing, SlotThatDoesNotExistIsClearedSilently) {
  settings.max_backups = 1;
  disk.files[source] = "new";
  // Slot 2 is to be cleared in both runs and exists in neither; an exact match of the output shows
  // that no delete error is printed.
  EXPECT_EQ(back_up(source), backed_up_line(source, slot(1)));
  EXPECT_EQ(back_up(source), backed_up_line(source, slot(1)));
}

TEST_F(SlotRing, CopyMadeButNotConfirmedOnDiskStillClearsTheNextSlot) {
  disk.files[source] = "new";
  put_slots({1, 3});
  // The copy reaches slot 2 and only its flush fails, so the backup line is printed first, the
  // warning follows, and the gap at slot 3 is still made.
  disk.unflushed_copies.insert(slot(2));
  EXPECT_EQ(back_up(source), backed_up_line(source, slot(2)) +
                                 "Error: could not flush to disk: " + slot(2) +
                                 "\n");
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 2}));
  // A forced destination gets the same warning, naming that file instead of a slot.
  copy_path(settings.forced_out, "latest.bin");
  disk.unflushed_copies.insert("latest.bin");
  EXPECT_EQ(back_up(source),
            backed_up_line(source, "latest.bin") +
                "Error: could not flush to disk: latest.bin\n");
}

TEST_F(SlotRing, LeadingDotExtensionGivesTwoDots) {
  // The forced extension is used as given, and the dot after the number is added to it: "0001" +
  // "." + ".bak".
  copy_path(settings.forced_ext, ".bak");
  disk.files[source] = "x";
  EXPECT_EQ(back_up(source), backed_up_line(source, "maps/castle0001..bak"));
}

TEST_F(SlotRing, CompanionsEachHaveARingOfTheirOwn) {
  // A name without an extension is backed up as its .map and .rmf files, each under its own
  // extension, so the forced one must leave no trace in the slot names.
  copy_path(settings.forced_ext, "ignored");
  disk.files["maps/castle.map"] = "map";
  disk.files["maps/castle.rmf"] = "rmf";
  // Only the map ring has a slot filled, so the map goes to slot 2 while the rmf still starts at
  // 1.
  disk.files[slot(1, "map")] = "older map";
  EXPECT_EQ(back_up("maps/castle"),
            backed_up_line("maps/castle.map", slot(2, "map")) +
                backed_up_line("maps/castle.rmf", slot(1, "rmf")));
  EXPECT_EQ(disk.files[slot(1, "rmf")], "rmf");
}

TEST_F(SlotRing, NameEndingInADotBacksUpItsDoubleDottedCompanions) {
  // The companion's extension is added to the name with a dot of its own: "castle." + ".map" is
  // "castle..map". The slot names have just one dot, as in castle0001.map.
  disk.files["maps/castle..map"] = "map";
  disk.files["maps/castle..rmf"] = "rmf";
  back_up("maps/castle.");
  EXPECT_EQ(disk.files[slot(1, "map")], "map");
  EXPECT_EQ(disk.files[slot(1, "rmf")], "rmf");
}

TEST_F(SlotRing, ForcedDestinationTakesEveryCopyAndMakesNothingElse) {
  copy_path(settings.forced_out, "latest.bin");
  // Both settings would show if they were used: one by making a folder, the other by numbered
  // slots.
  settings.dir_per_file = true;
  settings.max_backups = 1;
  disk.files[source] = "first";
  disk.files["maps/castle.rmf"] = "second";
  EXPECT_EQ(back_up(source), backed_up_line(source, "latest.bin"));
  EXPECT_EQ(disk.files["latest.bin"], "first");
  back_up("maps/castle");
  // Both companions are copied to the one destination, the rmf after the map, so the last copy is
  // the one that stays.
  EXPECT_EQ(disk.files["latest.bin"], "second");
  EXPECT_EQ(disk.folders, names{});
  // The two sources and latest.bin; a numbered slot would make it more than three.
  EXPECT_EQ(disk.files.size(), 3u);
}

TEST_F(SlotRing, FolderPerFileIsMadeOnceForEachRun) {
  settings.dir_per_file = true;
  disk.files[source] = "x";
  const std::string in_folder = "maps/castle" FOLDER_SEPARATOR "castle";
  EXPECT_EQ(back_up(source), backed_up_line(source, in_folder + "0001.map"));
  back_up(source);
  // Two runs leave one entry, recorded with its separator at the end: the second run uses the
  // folder it finds.
  EXPECT_EQ(disk.folders, names{"maps/castle" FOLDER_SEPARATOR});
  EXPECT_EQ(disk.files[in_folder + "0002.map"], "x");
}

// The same ring on the platform's disk, where copies are real files.
class SlotRingOnDisk : public testing::Test {
 protected:
  std::string slot(int n) const { return folder.at(slot_name("castle", n)); }

  // Each test's own, as each run of the program has one.
  system_disk disk;
  // Declared before source, whose initializer calls folder.at; members are built in the order they
  // are declared.
  temp_folder folder;
  std::string source = folder.at("castle.map");
  run_settings settings;
};

// Many files of one run on the real disk, their temporary files flushed
// side by side on threads, in this process so that ThreadSanitizer sees
// the batch: every file gets its slot and its line, in order.
TEST_F(SlotRingOnDisk, ManyFilesOfARunAreFlushedSideBySide) {
  backup_target target;
  std::string expected;
  captured_lines lines(disk.rules());
  {
    backup_batch batch(settings, disk, lines.printer());
    for (int i = 0; i < BATCH_COPIES + 4; ++i) {
      const std::string name = folder.at("file" + std::to_string(i) + ".map");
      write_file(name, "file " + std::to_string(i));
      add_listed(name.c_str(), settings, target, disk, batch, lines.printer());
      expected += backed_up_line(
          name, folder.at(slot_name("file" + std::to_string(i), 1)));
    }
    batch.make_pending_copies();
  }
  EXPECT_EQ(lines.text(), expected);
  for (int i = 0; i < BATCH_COPIES + 4; ++i) {
    EXPECT_EQ(read_file(folder.at(slot_name("file" + std::to_string(i), 1))),
              "file " + std::to_string(i));
  }
}

TEST_F(SlotRingOnDisk, SevenRunsOfARingOfThree) {
  settings.max_backups = 3;
  int run = 0;
  for (const ring_run& expected : RING_OF_THREE) {
    ++run;
    std::string content = "version " + std::to_string(run);
    write_file(source, content);
    EXPECT_EQ(back_up_on(disk, settings, source),
              backed_up_line(source, slot(expected.written)))
        << "run " << run;
    EXPECT_EQ(read_file(slot(expected.written)), content) << "run " << run;
    std::set<int> present;
    for (int n = 1; n <= 5; ++n) {
      if (file_exists(slot(n))) {
        present.insert(n);
      }
    }
    EXPECT_EQ(present, expected.present) << "run " << run;
  }
}

TEST_F(SlotRingOnDisk, FolderPerFileHoldsTheSlots) {
  settings.dir_per_file = true;
  write_file(source, "x");
  const std::string in_folder = folder.at("castle") + FOLDER_SEPARATOR;
  EXPECT_EQ(back_up_on(disk, settings, source),
            backed_up_line(source, in_folder + "castle0001.map"));
  EXPECT_EQ(read_file(in_folder + "castle0001.map"), "x");
  back_up_on(disk, settings, source);
  EXPECT_EQ(read_file(in_folder + "castle0002.map"), "x");
}

}  // namespace
