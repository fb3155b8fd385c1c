// The copies of a run made durable together leave exactly what making
// them one after the other leaves: the same files and the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "backup/backup_batch.h"
#include "backup/run_settings.h"
#include "captured_lines.h"
#include "cli/back_up_listed.h"
#include "expected_output.h"
#include "fake_disk.h"

namespace {

struct batch_case {
  std::string what;
  std::vector<std::string> listed;
  std::function<void(fake_disk&, run_settings&)> set_up;
};

// What a run of the listed paths prints and leaves, batched or not, with
// the disk as the run left it.
struct run_result {
  std::string printed;
  // Why each copy that failed did, as standard error says it.
  std::string errors;
  std::map<std::string, std::string> files;
  std::vector<std::string> steps;
  fake_disk disk;
};

// How a run is asked to stop: at the call of the disk counted from 1, or
// at the opening of the source of the copy counted from 1; never for 0.
// Where turns are busy, it also ends a wait for one.
struct stop_request {
  int at_call = 0;
  int at_open = 0;
  bool turns_busy = false;
};

run_result run_listed(const batch_case& c, bool batched, int failing_call = 0,
                      stop_request stop = {}) {
  fake_disk disk;
  run_settings settings;
  c.set_up(disk, settings);
  disk.failing_call = failing_call;
  disk.interrupting_call = stop.at_call;
  disk.interrupting_open = stop.at_open;
  disk.turns_busy = stop.turns_busy;
  backup_target target;
  captured_lines lines(disk.rules());
  if (batched) {
    backup_batch batch(settings, disk, lines.printer());
    for (size_t i = 0; i < c.listed.size() && !batch.stopped(); ++i) {
      add_listed(c.listed[i].c_str(), settings, target, disk, batch,
                 lines.printer());
    }
    batch.make_pending_copies();
  } else {
    for (size_t i = 0; i < c.listed.size() && !disk.interrupted(); ++i) {
      back_up_listed(c.listed[i].c_str(), settings, target, disk,
                     lines.printer());
    }
  }
  return {lines.text(), lines.errors(), disk.files, disk.steps, disk};
}

const batch_case CASES[] = {
    {"many files, each with a ring of its own",
     {"a.map", "b.map", "c.map", "d.map", "e.map", "f.map", "g.map", "h.map"},
     [](fake_disk& d, run_settings&) {
       for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
         d.files[std::string(name) + ".map"] = name;
       }
       d.put_ring("b", 1, 3);
       d.put_ring("c", 1, 2);
       d.put_ring("c", 4, 5);
     }},
    {"a file listed three times",
     {"castle.map", "castle.map", "castle.map"},
     [](fake_disk& d, run_settings&) {
       d.files["castle.map"] = "new";
       d.put_ring("castle", 1, 2);
       d.put_ring("castle", 4, 6);
     }},
    {"a full ring listed more times than it has slots",
     {"castle.map", "castle.map", "castle.map", "castle.map", "castle.map"},
     [](fake_disk& d, run_settings& s) {
       d.files["castle.map"] = "new";
       s.max_backups = 3;
       d.put_ring("castle", 1, 3);
     }},
    {"a ring of one slot listed twice",
     {"castle.map", "castle.map"},
     [](fake_disk& d, run_settings& s) {
       d.files["castle.map"] = "new";
       s.max_backups = 1;
       d.put_ring("castle", 1, 2);
     }},
    {"companions and their own files",
     {"castle", "castle.map", "castle.rmf", "castle"},
     [](fake_disk& d, run_settings&) {
       d.files["castle.map"] = "map";
       d.files["castle.rmf"] = "rmf";
       d.put_ring("castle", 1, 1, "rmf");
     }},
    {"a source an earlier file writes, and one it clears",
     {"castle.map", "castle0001.map", "castle.map", "castle0004.map"},
     [](fake_disk& d, run_settings&) {
       d.files["castle.map"] = "new";
       d.put_ring("castle", 2, 4);
     }},
    {"rings whose slot names meet past 9999",
     {"level.map", "level1.map", "level.map", "level1.map"},
     [](fake_disk& d, run_settings& s) {
       d.files["level.map"] = "level";
       d.files["level1.map"] = "level one";
       s.max_backups = 20000;
       d.put_ring("level", 1, 10002);
       d.put_ring("level1", 1, 3);
     }},
    {"a missing source and a failing flush among them",
     {"a.map", "gone.map", "b.map", "c.map"},
     [](fake_disk& d, run_settings&) {
       d.files["a.map"] = "a";
       d.files["b.map"] = "b";
       d.files["c.map"] = "c";
       d.failing_flushes.insert("b.map");
       d.put_ring("b", 1, 1);
     }},
    {"moves and deletions that fail",
     {"a.map", "b.map", "c.map"},
     [](fake_disk& d, run_settings&) {
       d.files["a.map"] = "a";
       d.files["b.map"] = "b";
       d.files["c.map"] = "c";
       d.put_ring("a", 1, 2);
       d.put_ring("b", 1, 2);
       d.failing_copies.insert("a0003.map");
       d.failing_deletes.insert(slot_name("b", 4));
       d.put_ring("b", 4, 4);
     }},
    {"a pipe among the sources",
     {"a.map", "pipe.map", "b.map"},
     [](fake_disk& d, run_settings&) {
       d.files["a.map"] = "a";
       d.files["pipe.map"] = "from a pipe";
       d.files["b.map"] = "b";
       d.streamed.insert("pipe.map");
     }},
    {"folders per file in several folders",
     {"maps/a.map", "other/b.map", "maps/c.map", "maps/a.map"},
     [](fake_disk& d, run_settings& s) {
       s.dir_per_file = true;
       d.files["maps/a.map"] = "a";
       d.files["other/b.map"] = "b";
       d.files["maps/c.map"] = "c";
       d.put_ring("maps/a" FOLDER_SEPARATOR "a", 1, 2);
     }},
    {"one folder spelled two ways, a ring of two",
     {"a.map", "./a.map", "a.map"},
     [](fake_disk& d, run_settings& s) {
       s.max_backups = 2;
       d.folder_aliases["./"] = "";
       d.files["a.map"] = "a";
     }},
    {"a slot of an earlier file named through another spelling",
     {"maps/castle.map", "./maps/castle0001.map"},
     [](fake_disk& d, run_settings&) {
       d.folder_aliases["./maps/"] = "maps/";
       d.files["maps/castle.map"] = "new";
     }},
    {"a ring reached through a link to its folder",
     {"maps/castle.map", "link/castle.map", "maps/castle.map"},
     [](fake_disk& d, run_settings& s) {
       s.max_backups = 3;
       d.folder_aliases["link/"] = "maps/";
       d.files["maps/castle.map"] = "new";
       d.put_ring("maps/castle", 1, 2);
     }},
    {"folders per file, one reached through a link",
     {"maps/a.map", "link/a.map", "other/b.map"},
     [](fake_disk& d, run_settings& s) {
       s.dir_per_file = true;
       s.max_backups = 2;
       d.folder_aliases["link/"] = "maps/";
       d.folder_aliases["link/a" FOLDER_SEPARATOR] = "maps/a" FOLDER_SEPARATOR;
       d.files["maps/a.map"] = "a";
       d.files["other/b.map"] = "b";
       d.put_ring("maps/a" FOLDER_SEPARATOR "a", 1, 1);
     }},
    {"rings whose names only begin alike",
     {"file1.map", "file10.map", "file1.map"},
     [](fake_disk& d, run_settings&) {
       d.files["file1.map"] = "one";
       d.files["file10.map"] = "ten";
       d.put_ring("file1", 1, 3);
     }},
    {"rings in two folders, interleaved, one full",
     {"a/1.map", "b/2.map", "a/3.map"},
     [](fake_disk& d, run_settings& s) {
       s.max_backups = 2;
       d.files["a/1.map"] = "one";
       d.files["b/2.map"] = "two";
       d.files["a/3.map"] = "three";
       d.put_ring("a/3", 1, 2);
     }},
    {"twelve files over three folders, in turn",
     {"a/1.map", "b/1.map", "c/1.map", "a/2.map", "a/3.map", "b/2.map",
      "c/2.map", "c/3.map", "b/3.map", "a/4.map", "b/4.map", "c/4.map"},
     [](fake_disk& d, run_settings& s) {
       s.max_backups = 3;
       for (const char* folder : {"a/", "b/", "c/"}) {
         for (const char* name : {"1", "2", "3", "4"}) {
           const std::string stem = std::string(folder) + name;
           d.files[stem + ".map"] = stem;
           d.put_ring(stem, 1, name[0] - '0' > 2 ? 3 : 1);
         }
       }
     }},
    {"a source that is a slot of an earlier copy under another name",
     {"a/1.map", "a/3.map", "b/x.map", "b/2.map"},
     [](fake_disk& d, run_settings& s) {
       s.max_backups = 2;
       d.files["a/1.map"] = "one";
       d.files["a/3.map"] = "three";
       d.put_ring("a/3", 1, 2);
       d.files["b/x.map"] = "old 1";
       d.hard_links["b/x.map"] = "a/30001.map";
       d.files["b/2.map"] = "two";
     }},
    {"a folder at the slot of a copy before one of another folder",
     {"a.map", "other/b.map"},
     [](fake_disk& d, run_settings&) {
       d.files["a.map"] = "a";
       d.files["other/b.map"] = "b";
       d.folders_at_slots.insert("a0001.map");
       d.put_ring("a", 2, 2);
     }},
    {"more files than one batch holds",
     std::vector<std::string>(BATCH_COPIES * 2 + 3, "castle.map"),
     [](fake_disk& d, run_settings& s) {
       d.files["castle.map"] = "new";
       s.max_backups = 50;
     }},
};

// The same case where every temporary file has a name, and is filled only
// in its folder's turn.
batch_case with_named_temp_files(const batch_case& c) {
  batch_case named = c;
  named.what += ", temporary files filled in turn";
  named.set_up = [c](fake_disk& d, run_settings& s) {
    c.set_up(d, s);
    d.named_temp_files = true;
    d.temp_files_seen = true;
  };
  return named;
}

// The cases, each with temporary files of each kind.
template <size_t N>
std::vector<batch_case> with_each_temp_file_kind(const batch_case (&of)[N]) {
  std::vector<batch_case> cases(std::begin(of), std::end(of));
  for (const batch_case& c : of) {
    cases.push_back(with_named_temp_files(c));
  }
  return cases;
}

std::vector<batch_case> every_case() {
  return with_each_temp_file_kind(CASES);
}

TEST(BackupBatch, LeavesWhatOneAfterTheOtherLeaves) {
  for (const batch_case& c : every_case()) {
    run_result alone = run_listed(c, false);
    run_result together = run_listed(c, true);
    EXPECT_EQ(together.printed, alone.printed) << c.what;
    EXPECT_EQ(together.errors, alone.errors) << c.what;
    EXPECT_EQ(together.files, alone.files) << c.what;
    EXPECT_EQ(std::count(together.steps.begin(), together.steps.end(),
                         "move outside its folder's turn"),
              0)
        << c.what;
  }
}

// A full ring whose oldest backup stays fails that copy before anything
// else of the ring is touched, and says why: the disk's cause where it gave
// one, else that a folder stands there.
TEST(BackupBatch, OldestBackupThatStaysSaysWhy) {
  const struct {
    const char* what;
    std::function<void(fake_disk&)> keep_slot_1;
    const char* cause;
  } cases[] = {
      {"its delete refused",
       [](fake_disk& d) { d.failing_deletes.insert(slot_name("a", 1)); },
       "quolt: a0001.map: fake error 13\n"},
      {"a folder at it",
       [](fake_disk& d) { d.folders_at_slots.insert(slot_name("a", 1)); },
       "quolt: a0001.map: fake error 9005\n"},
  };
  for (const auto& c : cases) {
    const batch_case full = {
        c.what, {"a.map", "b.map"}, [&c](fake_disk& d, run_settings& s) {
          s.max_backups = 3;
          d.files["a.map"] = "a";
          d.files["b.map"] = "b";
          d.put_ring("a", 1, 3);
          c.keep_slot_1(d);
        }};
    for (bool batched : {false, true}) {
      run_result run = run_listed(full, batched);
      EXPECT_EQ(run.errors, c.cause) << c.what << (batched ? ", batched" : "");
      EXPECT_EQ(run.files.at(slot_name("a", 2)), "old 2") << c.what;
      EXPECT_EQ(run.files.at(slot_name("b", 1)), "b") << c.what;
    }
  }
}

// Where a file held open cannot be replaced, as on Windows, a source of
// the batch still to be read that is a slot of another copy under another
// name (a hard link) is let go of for that copy's move and opened again:
// the batch costs what one after the other costs, where the move would be
// refused, or fail after its gap had cost the oldest backup.
TEST(BackupBatch, SourceThatIsASlotUnderAnotherNameCostsWhatOneAfterTheOther) {
  auto lay_out = [](fake_disk& d, run_settings& s) {
    s.max_backups = 2;
    d.named_temp_files = true;
    d.temp_files_seen = true;
    d.files["a/1.map"] = "one";
    d.files["a/3.map"] = "three";
    d.put_ring("a/3", 1, 2);
    d.files["b/x.map"] = "old 1";
    d.hard_links["b/x.map"] = "a/30001.map";
  };
  const batch_case cases[] = {
      {"the link listed last", {"a/1.map", "a/3.map", "b/x.map"}, lay_out},
      {"the link listed between", {"a/1.map", "b/x.map", "a/3.map"}, lay_out},
      {"the link listed twice",
       {"a/1.map", "a/3.map", "b/x.map", "b/x.map"},
       lay_out},
  };
  for (const batch_case& c : cases) {
    run_result alone = run_listed(c, false);
    run_result together = run_listed(c, true);
    EXPECT_EQ(together.printed, alone.printed) << c.what;
    EXPECT_EQ(together.files, alone.files) << c.what;
    EXPECT_EQ(alone.files.at("a/30001.map"), "three") << c.what;
    EXPECT_TRUE(together.disk.temps.empty()) << c.what;
  }
  // Another program removes the source while it is let go of: opened
  // again, it fails as one run per file fails to open it, saying why.
  batch_case removed = cases[0];
  removed.set_up = [lay_out](fake_disk& d, run_settings& s) {
    lay_out(d, s);
    d.files["b/y.map"] = "y";
    d.removed_on_move["a/30001.map"] = "b/x.map";
  };
  run_result alone = run_listed(removed, false);
  run_result together = run_listed(removed, true);
  EXPECT_EQ(together.printed, alone.printed);
  EXPECT_NE(alone.errors.find("b/x.map: fake error 2"), std::string::npos)
      << alone.errors;
  EXPECT_EQ(together.errors, alone.errors);
}

// The point of it: one folder flush for the gaps, when a gap is made, and
// one for the moves, however many copies the folder has; one after the
// other, each copy flushes it once or twice.
TEST(BackupBatch, FlushesAFolderTwiceForAllItsCopies) {
  const batch_case all = CASES[0];
  for (size_t copies = 1; copies <= all.listed.size(); ++copies) {
    batch_case c = all;
    c.listed.resize(copies);
    const std::vector<std::string> steps = run_listed(c, true).steps;
    const bool gap_made = std::any_of(
        steps.begin(), steps.end(),
        [](const std::string& step) { return step.rfind("delete ", 0) == 0; });
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "flush"), gap_made ? 2 : 1)
        << copies << " copies";
  }
}

// Two runs that list two folders in opposite orders would wait for each
// other if a run held one folder's turn while it waited for the next. Each
// copy is moved in its own folder's turn, and a copy listed after one of
// another folder waits for it, in a turn of its own. A copy whose source
// cannot be opened still works in its folder, and takes no turn of its
// own there.
TEST(BackupBatch, HoldsOneFolderTurnAtATime) {
  struct turn_case {
    batch_case run;
    int turns;
  };
  const turn_case cases[] = {
      {{"files of two folders, interleaved",
        {"maps/a.map", "b.map", "maps/c.map"},
        [](fake_disk& d, run_settings&) {
          d.files["maps/a.map"] = "a";
          d.files["b.map"] = "b";
          d.files["maps/c.map"] = "c";
        }},
       3},
      {{"a source missing between two of one folder",
        {"maps/a.map", "maps/none.map", "maps/c.map"},
        [](fake_disk& d, run_settings&) {
          d.files["maps/a.map"] = "a";
          d.files["maps/c.map"] = "c";
        }},
       1},
      // The copies after the lead follow it there, in its turn.
      {{"a folder put in the place of the one whose turn was taken",
        {"maps/a.map", "maps/b.map"},
        [](fake_disk& d, run_settings&) {
          d.files["maps/a.map"] = "a";
          d.files["maps/b.map"] = "b";
          d.folders_replaced = 1;
        }},
       2},
  };
  for (const turn_case& c : cases) {
    for (const batch_case& run : {c.run, with_named_temp_files(c.run)}) {
      const std::vector<std::string> steps = run_listed(run, true).steps;
      std::vector<std::string> turns;
      std::copy_if(steps.begin(), steps.end(), std::back_inserter(turns),
                   [](const std::string& step) {
                     return step == "turn" || step == "end turn" ||
                            step == "move outside its folder's turn";
                   });
      std::vector<std::string> expected;
      for (int i = 0; i < c.turns; ++i) {
        expected.insert(expected.end(), {"turn", "end turn"});
      }
      EXPECT_EQ(turns, expected) << run.what;
    }
  }
}

// The slot after slot: stem, four digits or more, ".map".
std::string next_slot(const std::string& slot) {
  size_t dot = slot.rfind('.');
  size_t digits = slot.find_last_not_of("0123456789", dot - 1) + 1;
  int n = std::stoi(slot.substr(digits, dot - digits));
  return slot_name(slot.substr(0, digits), n + 1);
}

// Whichever call of the disk fails, each file gets exactly one line, and
// the slot of every "backed up" line that no later line replaced holds
// that copy: no line is printed before it is true.
TEST(BackupBatch, EveryLineIsTrueWhicheverCallFails) {
  const batch_case cases[] = {
      {"a ring of one slot listed twice",
       {"castle.map", "castle.map"},
       [](fake_disk& d, run_settings& s) {
         d.files["castle.map"] = "new";
         s.max_backups = 1;
         d.put_ring("castle", 1, 1);
       }},
      {"two files of one folder",
       {"a.map", "b.map"},
       [](fake_disk& d, run_settings&) {
         d.files["a.map"] = "a";
         d.files["b.map"] = "b";
         d.put_ring("a", 1, 2);
       }},
      {"one ring spelled two ways",
       {"a.map", "./a.map"},
       [](fake_disk& d, run_settings& s) {
         s.max_backups = 2;
         d.folder_aliases["./"] = "";
         d.files["a.map"] = "a";
         d.put_ring("a", 1, 2);
       }},
  };
  for (const batch_case& c : with_each_temp_file_kind(cases)) {
    const int calls = run_listed(c, true).disk.calls;
    ASSERT_GT(calls, 4) << c.what;
    for (int failing = 1; failing <= calls; ++failing) {
      run_result run = run_listed(c, true, failing);
      fake_disk start;
      run_settings unused;
      c.set_up(start, unused);
      const std::vector<copy_line> lines = copy_lines(run.printed);
      ASSERT_EQ(lines.size(), c.listed.size())
          << c.what << ", call " << failing;
      // A slot that a later backup replaced, or cleared as the slot after
      // its own, was true when it was said.
      std::map<std::string, std::string> last_copy;
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].source, c.listed[i]) << c.what;
        if (lines[i].backed_up) {
          const std::string slot = start.canonical(lines[i].slot);
          last_copy[slot] = start.files.at(start.canonical(lines[i].source));
          last_copy.erase(next_slot(slot));
        }
      }
      for (const auto& [slot, copy] : last_copy) {
        EXPECT_EQ(run.files[slot], copy)
            << c.what << ", call " << failing << ": " << slot;
      }
    }
  }
}

// The lines of the first copies of a run: each copy's line with the lines
// about its slots that follow it.
std::string lines_of_first_copies(const std::string& printed, int copies) {
  size_t end = 0;
  for (int seen = 0; end < printed.size(); end = printed.find('\n', end) + 1) {
    const bool about_slots =
        printed.compare(end, 22, "Error: could not delet") == 0 ||
        printed.compare(end, 21, "Error: could not flus") == 0;
    if (!about_slots && ++seen > copies) {
      break;
    }
  }
  return printed.substr(0, end);
}

// Asked to stop at any call of the disk, a run of many files leaves the
// files and lines of one copy after the other stopped at the copy then in
// flight: those before it made and said, it dropped with its temporary
// file and unsaid, none begun after it, and none of those moved in before
// the request among the dropped. So with files of several folders, where
// temporary files are filled in their folder's turn, and where a wait for
// a turn is ended by the request.
TEST(BackupBatch, StopAskedAtAnyCallLeavesWhatOneAfterTheOtherLeaves) {
  for (const batch_case& c : every_case()) {
    // One after the other, every copy is whole before the next is opened:
    // as where temporary files are filled at once.
    batch_case at_once = c;
    at_once.set_up = [c](fake_disk& d, run_settings& s) {
      c.set_up(d, s);
      d.temp_files_seen = false;
    };
    const run_result whole = run_listed(c, true);
    const std::string alone = run_listed(c, false).printed;
    // A ring scanned slot by slot makes a call a slot; there calls are
    // tried at a stride, which still stops the run at every copy's steps.
    const int stride = whole.disk.calls / 80 + 1;
    for (bool busy : {false, true}) {
      for (int call = 1; call <= whole.disk.calls + 1; call += stride) {
        run_result run = run_listed(c, true, 0, {call, 0, busy});
        const int in_flight = run.disk.stopped_copy != 0 ? run.disk.stopped_copy
                                                         : run.disk.opens + 1;
        const run_result before = run_listed(at_once, false, 0, {0, in_flight});
        const std::string where = c.what + (busy ? ", busy turns" : "") +
                                  ", stopped at call " + std::to_string(call);
        EXPECT_EQ(run.printed, lines_of_first_copies(alone, in_flight - 1))
            << where;
        EXPECT_EQ(run.files, before.files) << where;
        EXPECT_TRUE(run.disk.temps.empty()) << where;
        EXPECT_LT(run.disk.last_moved_before_request, in_flight) << where;
        EXPECT_EQ(run.disk.closed_while_flushing, 0) << where;
        EXPECT_EQ(std::count(run.steps.begin(), run.steps.end(),
                             "close while flushing"),
                  0)
            << where;
      }
    }
  }
}

}  // namespace
