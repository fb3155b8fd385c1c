// Backups made by the built program on real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "e2e_support.h"
#include "expected_output.h"

namespace {

// Runs the built program against real files and compares both what it prints and what it leaves on
// disk. A test lays down its source files, and sometimes old slots, in folder, calls run() and
// then reads the folder back. GoogleTest builds a new fixture for each test, so slot numbers start
// afresh in each one, while several runs inside one test build on each other's slots. Failed
// copies show in the printed lines, not in the exit status, which stays 0.
class EndToEnd : public testing::Test {
 protected:
  // The checks here are EXPECT, not ASSERT, so a wrong status is reported and the output still
  // goes back to the caller to be compared. The returned text starts after the banner and has the
  // program's own line ends, so expected text has to go through console_text.
  std::string run(const std::vector<std::string>& args, int status = 0) {
    program_result result = run_quolt_exe(args, folder);
    EXPECT_EQ(result.status, status);
    return after_banner(result.out);
  }

  temp_folder folder;
};

// Slots are counted per name and looked up at each copy: the second castle.map finds
// castle0001.map, made moments before in the same run, and takes 0002, while notes.txt starts at
// 0001.
TEST_F(EndToEnd, BacksUpEachListedFileInOrder) {
  write_file(folder.at("castle.map"), "castle");
  write_file(folder.at("notes.txt"), "notes");
  EXPECT_EQ(run({"castle.map", "notes.txt", "castle.map"}),
            console_text("castle.map backed up to castle0001.map\n"
                         "notes.txt backed up to notes0001.txt\n"
                         "castle.map backed up to castle0002.map\n" +
                         COMPLETE));
  EXPECT_EQ(read_file(folder.at("castle0002.map")), "castle");
  EXPECT_EQ(read_file(folder.at("notes0001.txt")), "notes");
}

TEST_F(EndToEnd, CopiesAreByteForByte) {
  std::string bytes;
  // 7919 % 251 is 138, so the bytes run 0, 138, 25 and so on, and take each value from 0 to 250
  // before repeating. Among them are NUL, CR, LF and 26, which a text-mode copy could change or
  // stop at. The largest product, 299999 * 7919, still fits in 32 unsigned bits.
  for (unsigned i = 0; i < 300000; ++i) {
    bytes += static_cast<char>(i * 7919u % 251u);
  }
  write_file(folder.at("castle.map"), bytes);
  run({"castle.map"});
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on a
  // mismatch.
  EXPECT_TRUE(read_file(folder.at("castle0001.map")) == bytes);
}

// The two companions are numbered apart. The first run has no castle.rmf, so that copy fails and
// uses up no slot; in the second run the map moves on to 0002 while the rmf starts at 0001.
TEST_F(EndToEnd, NameWithoutExtensionBacksUpBothCompanions) {
  write_file(folder.at("castle.map"), "map");
  EXPECT_EQ(run({"castle"}),
            console_text("castle.map backed up to castle0001.map\n"
                         "Error: file backup from castle.rmf to "
                         "castle0001.rmf failed\n" +
                         COMPLETE));
  write_file(folder.at("castle.rmf"), "rmf");
  EXPECT_EQ(run({"castle"}),
            console_text("castle.map backed up to castle0002.map\n"
                         "castle.rmf backed up to castle0001.rmf\n" +
                         COMPLETE));
}

TEST_F(EndToEnd, EveryCopyFailingStillCompletesWithStatusZero) {
  EXPECT_EQ(run({"gone.map", "gone"}),
            console_text("Error: file backup from gone.map to gone0001.map "
                         "failed\n"
                         "Error: file backup from gone.map to gone0001.map "
                         "failed\n"
                         "Error: file backup from gone.rmf to gone0001.rmf "
                         "failed\n" +
                         COMPLETE));
  EXPECT_EQ(folder.entries(), names{});
}

// The option stands after keep.txt and still applies to it, so options are gathered before copying
// starts. The companions of castle keep map and rmf, since those extensions tell the two copies
// apart.
TEST_F(EndToEnd, ForcedExtensionAppliesToFilesButNotToCompanions) {
  write_file(folder.at("castle.map"), "map");
  write_file(folder.at("castle.rmf"), "rmf");
  write_file(folder.at("keep.txt"), "txt");
  EXPECT_EQ(run({"keep.txt", "-ext", "bak", "castle"}),
            console_text("keep.txt backed up to keep0001.bak\n"
                         "castle.map backed up to castle0001.map\n"
                         "castle.rmf backed up to castle0001.rmf\n" +
                         COMPLETE));
}

// The given extension is joined after a dot of the program's own, as it stands: castle0001 + . +
// .bak.
TEST_F(EndToEnd, LeadingDotExtensionGivesTwoDots) {
  write_file(folder.at("castle.map"), "map");
  EXPECT_EQ(
      run({"-e", ".bak", "castle.map"}),
      console_text("castle.map backed up to castle0001..bak\n" + COMPLETE));
  EXPECT_EQ(read_file(folder.at("castle0001..bak")), "map");
}

TEST_F(EndToEnd, ForcedDestinationTakesEveryCopyTheLastOneWins) {
  write_file(folder.at("a.map"), "a");
  write_file(folder.at("castle.map"), "map");
  write_file(folder.at("castle.rmf"), "rmf");
  write_file(folder.at("out.bin"), "old");
  // The forced destination overrides the other two options: no folder is made for -dir, and no
  // numbered slot appears for -max to limit.
  EXPECT_EQ(run({"-o", "out.bin", "-dir", "-max", "1", "a.map", "castle"}),
            console_text("a.map backed up to out.bin\n"
                         "castle.map backed up to out.bin\n"
                         "castle.rmf backed up to out.bin\n" +
                         COMPLETE));
  EXPECT_EQ(read_file(folder.at("out.bin")), "rmf");
  EXPECT_EQ(folder.entries(),
            (names{"a.map", "castle.map", "castle.rmf", "out.bin"}));
}

// A copy of a file onto itself is no backup: it fails, and the file stays.
TEST_F(EndToEnd, ForcedDestinationThatIsTheSourceFailsAndLeavesItIntact) {
  write_file(folder.at("castle.map"), "precious");
  EXPECT_EQ(run({"-o", "castle.map", "castle.map"}),
            console_text(failed_line("castle.map", "castle.map") + COMPLETE));
  EXPECT_EQ(read_file(folder.at("castle.map")), "precious");
  EXPECT_EQ(folder.entries(), names{"castle.map"});
}

TEST_F(EndToEnd, FolderPerFileWithABareName) {
  write_file(folder.at("castle.map"), "map");
  const std::string slot = "castle" FOLDER_SEPARATOR "castle0001.map";
  EXPECT_EQ(run({"-dir", "castle.map"}),
            console_text("castle.map backed up to " + slot + "\n" + COMPLETE));
  EXPECT_EQ(read_file(folder.at(slot)), "map");
  // -d is the short form of -dir. This run finds slot 1 inside the castle folder, so the numbering
  // follows the slots there and goes on to 0002.
  run({"-d", "castle.map"});
  EXPECT_EQ(read_file(folder.at("castle" FOLDER_SEPARATOR "castle0002.map")),
            "map");
}

// An empty name (a script's unset variable) has no folder of its own: its
// copies fail, and nothing is made at the root, which its slots would name.
TEST_F(EndToEnd, FolderPerFileOfAnEmptyNameFailsTheCopy) {
  // Both sources exist, so the failures below come from the empty folder name and not from a
  // missing source.
  write_file(folder.at(".map"), "map");
  write_file(folder.at(".rmf"), "rmf");
  const std::string at_root = FOLDER_SEPARATOR "0001.";
  // A file that was at the root before the run belongs to someone else, so in that case the check
  // and the removal below are both skipped.
  const bool there_before = file_exists(at_root + "map");
  EXPECT_EQ(run({"-dir", ""}),
            console_text(failed_line(".map", at_root + "map") +
                         failed_line(".rmf", at_root + "rmf") + COMPLETE));
  EXPECT_EQ(folder.entries(), (names{".map", ".rmf"}));
  if (!there_before) {
    EXPECT_FALSE(file_exists(at_root + "map"));
    // What a fault left at the root goes, whatever the test found.
    std::remove((at_root + "map").c_str());
    std::remove((at_root + "rmf").c_str());
  }
}

// A name that cuts to "." or ".." would make its folder the one it lies
// in or the one above: its copies fail, and nothing is written or deleted
// there or outside, not even a slot its ring would clear.
TEST_F(EndToEnd, FolderPerFileOfDotsFailsTheCopy) {
  struct dots_case {
    std::vector<std::string> args;
    std::string printed;
  };
  const std::string sep = FOLDER_SEPARATOR;
  // The folder is the name cut at its last dot: "...map" gives "..", and "..map" gives ".". "..."
  // is also cut to "..", but has nothing after the dot, so it stands for its companions "....map"
  // and "....rmf", whose slots still go by "..".
  std::vector<dots_case> cases = {
      {{"-dir", "..."},
       failed_line("....map", ".." + sep + "..0001.map") +
           failed_line("....rmf", ".." + sep + "..0001.rmf")},
      {{"-dir", "...map"}, failed_line("...map", ".." + sep + "..0001.map")},
      {{"-dir", "..map"}, failed_line("..map", "." + sep + ".0001.map")},
  };
#ifdef _WIN32
  // Windows drops the trailing dots and spaces: "..." and ".. " are "".
  cases.push_back({{"-dir", "....map"},
                   failed_line("....map", "..." + sep + "...0001.map")});
  cases.push_back({{"-dir", ".. .map"},
                   failed_line(".. .map", ".. " + sep + ".. 0001.map")});
#endif
  // The program runs one level down, so that ".." from there is the test's own folder, where a
  // stray write or delete can be seen.
  const std::string inside = folder.at("w");
  std::filesystem::create_directory(inside);
  auto entries_inside = [&inside] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(inside)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  // The sources for all the cases, so that none fails for lack of one. ".0002.map" is different:
  // it is slot 2 of the stem ".", which a ring writing slot 1 in this folder would clear.
  for (const char* name :
       {"....map", "....rmf", "...map", "..map", ".. .map", ".0002.map"}) {
    write_file(inside + sep + name, "source");
  }
  // The same bait one level up: slot 2 for the stems ".." and "...".
  for (const char* name : {"..0002.map", "..0002.rmf", "...0002.map"}) {
    write_file(folder.at(name), "old backup");
  }
  // Both listings are taken after the last file is laid down and before the first run. No case may
  // change anything, so one pair serves them all.
  const std::set<std::string> around = folder.entries();
  const std::set<std::string> within = entries_inside();
  for (const dots_case& c : cases) {
    // Called directly because run() would start the program in folder instead of inside.
    program_result result = run_program(QUOLT_EXE, c.args, inside);
    EXPECT_EQ(after_banner(result.out), console_text(c.printed + COMPLETE))
        << c.args[1];
    EXPECT_EQ(folder.entries(), around) << c.args[1];
    EXPECT_EQ(entries_inside(), within) << c.args[1];
  }
}

// A copy that fails at its source makes nothing, not even its folder: in
// one run and among others, missing or a folder itself.
TEST_F(EndToEnd, FolderPerFileOfASourceThatFailsIsNeverMade) {
  const std::string sep = FOLDER_SEPARATOR;
  struct source_case {
    std::vector<std::string> args;
    std::string printed;
    std::set<std::string> entries;
  };
  // The cases share one folder that is not reset between them. The last one makes the castle
  // folder, so it has to stay last, or the listings expected by the others would no longer match.
  const source_case cases[] = {
      {{"-dir", "ghost.map"},
       failed_line("ghost.map", "ghost" + sep + "ghost0001.map"),
       {"castle.map", "folder.map"}},
      {{"-dir", "ghost"},
       failed_line("ghost.map", "ghost" + sep + "ghost0001.map") +
           failed_line("ghost.rmf", "ghost" + sep + "ghost0001.rmf"),
       {"castle.map", "folder.map"}},
      {{"-dir", "folder.map"},
       failed_line("folder.map", "folder" + sep + "folder0001.map"),
       {"castle.map", "folder.map"}},
      {{"-dir", "ghost.map", "castle.map", "folder.map"},
       failed_line("ghost.map", "ghost" + sep + "ghost0001.map") +
           backed_up_line("castle.map", "castle" + sep + "castle0001.map") +
           failed_line("folder.map", "folder" + sep + "folder0001.map"),
       {"castle", "castle.map", "folder.map"}},
  };
  write_file(folder.at("castle.map"), "map");
  // A source that exists under a file's name but cannot be read as a file.
  std::filesystem::create_directory(folder.at("folder.map"));
  for (const source_case& c : cases) {
    EXPECT_EQ(run(c.args), console_text(c.printed + COMPLETE)) << c.args[1];
    EXPECT_EQ(folder.entries(), c.entries) << c.args.size();
  }
}

TEST_F(EndToEnd, FolderPerFileThatCannotBeMadeFailsTheCopy) {
  write_file(folder.at("castle.map"), "map");
  // A plain file already holds the name the folder needs, so the folder cannot be made. The file
  // must keep its contents.
  write_file(folder.at("castle"), "a file where the folder would go");
  EXPECT_EQ(run({"-dir", "castle.map"}),
            console_text("Error: file backup from castle.map to "
                         "castle" FOLDER_SEPARATOR "castle0001.map failed\n" +
                         COMPLETE));
  EXPECT_EQ(read_file(folder.at("castle")), "a file where the folder would go");
}

TEST_F(EndToEnd, LoweredLimitWrapsAndLeavesHigherSlotsAlone) {
  write_file(folder.at("castle.map"), "new");
  for (const char* slot : {"castle0001.map", "castle0002.map", "castle0003.map",
                           "castle0004.map"}) {
    // Each slot holds its own name, so a later read shows whether it was overwritten.
    write_file(folder.at(slot), slot);
  }
  EXPECT_EQ(
      run({"castle.map", "-max", "3"}),
      console_text("castle.map backed up to castle0001.map\n" + COMPLETE));
  // With slots 1 to 3 all taken, the run wraps to 0001 and deletes 0002, the next in the ring;
  // that gap marks where the following run goes on. 0004 lies above the limit and is neither
  // counted nor cleared.
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map",
                                     "castle0003.map", "castle0004.map"}));
  EXPECT_EQ(read_file(folder.at("castle0001.map")), "new");
  EXPECT_EQ(read_file(folder.at("castle0004.map")), "castle0004.map");
}

TEST_F(EndToEnd, MaxValueWithTrailingTextCountsItsDigits) {
  write_file(folder.at("castle.map"), "new");
  // Twelve slots fill a ring of exactly 12, so the run has to wrap to 0001 and clear 0002. Under a
  // higher limit, 0013 would have been the next free slot.
  for (int n = 1; n <= 12; ++n) {
    write_file(folder.at(slot_name("castle", n)), "old");
  }
  EXPECT_EQ(
      run({"-max", "12abc", "castle.map"}),
      console_text("castle.map backed up to castle0001.map\n" + COMPLETE));
  EXPECT_FALSE(file_exists(folder.at("castle0002.map")));
  EXPECT_FALSE(file_exists(folder.at("castle0013.map")));
}

TEST_F(EndToEnd, NoTemporaryFileIsLeftBehind) {
  write_file(folder.at("castle.map"), "map");
  // In a ring of two the runs write 0001, then 0002 while clearing 0001, then 0001 while clearing
  // 0002. One slot is left beside the source, and any leftover would show as an extra entry.
  for (int i = 0; i < 3; ++i) {
    run({"-max", "2", "castle.map"});
  }
  EXPECT_EQ(folder.entries(), (names{"castle.map", "castle0001.map"}));
}

}  // namespace
