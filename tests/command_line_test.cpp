// Whole command lines run through the built program: what it prints, its
// exit status, and the files it leaves.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"

namespace {

// Tables of cases feed one runner: scan_cases, switch_cases and hostile_cases each build a list,
// and run_cases gives each case that fits the platform a fresh folder holding castle.map, runs the
// program there and compares the text after the banner, the exit status and the folder's entries.
// Cases share no state, so their order does not matter. On Windows a further test builds the three
// tables again just to count what was left out. The last test runs the program directly, because
// it checks its long output only in part.
struct command_line_case {
  std::vector<std::string> args;
  // Compared whole, so a case must spell out each line in order, with COMPLETE at the end where
  // the run gets that far.
  std::string printed;  // after the banner
  int status;
  names left;  // entries of the folder afterwards; castle.map is there first
};

// Expecting this says that no backup, folder or leftover was made, whether the command line was
// refused or a copy failed.
const names untouched = {"castle.map"};

std::string usage_after(const std::string& line) {
  return line + USAGE;
}

std::string backed_up(const std::string& slot) {
  return backed_up_line("castle.map", slot) + COMPLETE;
}

// The parentheses matter: they select the constructor that makes count copies of arg. A negative
// count would turn into a huge size_t.
std::vector<std::string> repeated(const std::string& arg, int count) {
  return std::vector<std::string>(static_cast<size_t>(count), arg);
}

std::vector<command_line_case> scan_cases() {
  // The two lengths sit on either side of the argument limit. 260 characters are refused outright
  // with status 1; 259 pass, but adding .map makes a path of 263, which is reported as too long
  // while the run still completes with status 0.
  const std::string long_259(259, 'p');
  const std::string long_260(260, 'p');
  // Errors in the command line itself give status 1 and stop the paths already read, as castle.map
  // before -X shows. A copy that fails is only reported, and the run still ends with COMPLETE and
  // status 0. An unknown option is reported ahead of a bad limit that follows it.
  return {
      {{}, usage_after("Error: no backup files specified.\n"), 1, untouched},
      {{"-d"},
       usage_after("Error: no backup files specified.\n"),
       1,
       untouched},
      {{"castle.map", "-X"},
       usage_after("Unknown option \"-X\"\n"),
       1,
       untouched},
      {{"castle.map", "-EXT", "x"},
       usage_after("Unknown option \"-EXT\"\n"),
       1,
       untouched},
      {{"-", "castle.map"},
       usage_after("Unknown option \"-\"\n"),
       1,
       untouched},
      {{"-X", "-m", "0"}, usage_after("Unknown option \"-X\"\n"), 1, untouched},
      // Control bytes reach the terminal escaped, on every platform: on
      // Windows in a form no path can spell.
      {{"castle.map", "-\x1b]0;owned\x07\tx"},
#ifdef _WIN32
       usage_after("Unknown option \"-<033>]0;owned<007><011>x\"\n"),
#else
       usage_after("Unknown option \"-\\033]0;owned\\007\\tx\"\n"),
#endif
       1,
       untouched},
      {repeated("castle.map", 129), "Error: exceeded MAX_SCRIPTS\n", 1,
       untouched},
      {{"castle.map", long_260},
       "Error: argument too long: " + long_260 + "\n",
       1,
       untouched},
      {{"*.map"}, failed_line("*.map", "*0001.map") + COMPLETE, 0, untouched},
      {{"my castle.map"},
       failed_line("my castle.map", "my castle0001.map") + COMPLETE,
       0,
       untouched},
      {{long_259},
       too_long_line(long_259 + ".map") + too_long_line(long_259 + ".rmf") +
           COMPLETE,
       0,
       untouched},
  };
}

std::vector<command_line_case> switch_cases() {
  const std::string long_259(259, 'e');
  const std::string long_260(260, 'e');
  // Limits are read by their leading number: 12abc counts as 12, abc as 0, and values beyond the
  // int range stop at its ends. 4294967297 is 2^32 + 1, which plain truncation to 32 bits would
  // turn into an acceptable 1. When a switch is repeated the last value wins, even for a path
  // named before it, and -ext takes the next argument as its value even if that looks like a
  // switch.
  return {
      {{"castle.map", "-e"},
       usage_after("Error: invalid use of switch: -e\n"),
       1,
       untouched},
      {{"castle.map", "-ext"},
       usage_after("Error: invalid use of switch: -ext\n"),
       1,
       untouched},
      {{"castle.map", "-o"},
       usage_after("Error: invalid use of switch: -o\n"),
       1,
       untouched},
      {{"castle.map", "-out"},
       usage_after("Error: invalid use of switch: -out\n"),
       1,
       untouched},
      {{"castle.map", "-max"},
       usage_after("Error: invalid use of switch -max\n"),
       1,
       untouched},
      {{"castle.map", "-m"},
       usage_after("Error: invalid use of switch -m\n"),
       1,
       untouched},
      {{"castle.map", "-m", "0"},
       "Error: backup limit 0 is out of bounds\n",
       1,
       untouched},
      {{"-max", "abc", "castle.map"},
       "Error: backup limit 0 is out of bounds\n",
       1,
       untouched},
      {{"-max", "-3", "castle.map"},
       "Error: backup limit -3 is out of bounds\n",
       1,
       untouched},
      {{"-max", "1000000", "castle.map"},
       "Error: backup limit 1000000 is out of bounds\n",
       1,
       untouched},
      {{"-max", "99999999999", "castle.map"},
       "Error: backup limit 2147483647 is out of bounds\n",
       1,
       untouched},
      {{"-max", "4294967297", "castle.map"},
       "Error: backup limit 2147483647 is out of bounds\n",
       1,
       untouched},
      {{"-max", "-99999999999", "castle.map"},
       "Error: backup limit -2147483648 is out of bounds\n",
       1,
       untouched},
      {{"-max", "999999", "castle.map"},
       backed_up("castle0001.map"),
       0,
       {"castle.map", "castle0001.map"}},
      {{"-max", "12abc", "castle.map"},
       backed_up("castle0001.map"),
       0,
       {"castle.map", "castle0001.map"}},
      {{"-m", " \t+7", "castle.map"},
       backed_up("castle0001.map"),
       0,
       {"castle.map", "castle0001.map"}},
      {{"-d", "castle.map"},
       backed_up("castle" FOLDER_SEPARATOR "castle0001.map"),
       0,
       {"castle.map", "castle"}},
      {{"-ext", "a", "castle.map", "-e", "b"},
       backed_up("castle0001.b"),
       0,
       {"castle.map", "castle0001.b"}},
      {{"-ext", "-dir", "castle.map"},
       backed_up("castle0001.-dir"),
       0,
       {"castle.map", "castle0001.-dir"}},
      {{"-ext", "", "castle.map"},
       backed_up("castle0001.map"),
       0,
       {"castle.map", "castle0001.map"}},
      {{"-ext", long_260, "castle.map"},
       "Error: argument too long: " + long_260 + "\n",
       1,
       untouched},
      {{"-o", long_260, "castle.map"},
       "Error: argument too long: " + long_260 + "\n",
       1,
       untouched},
      {{"-ext", long_259, "castle.map"},
       too_long_line("castle0001." + long_259) + COMPLETE,
       0,
       untouched},
      {{"-o", "copy.bin", "-o", "latest.bin", "castle.map"},
       backed_up("latest.bin"),
       0,
       {"castle.map", "latest.bin"}},
  };
}

// A Windows command line holds 32767 characters; the kernel's limit on
// POSIX is far above every case here.
bool fits_command_line(const std::vector<std::string>& args) {
#ifdef _WIN32
  size_t length = 0;
  for (const std::string& arg : args) {
    // The 3 leaves room for two quotes and a space around each argument. 128 names of 259
    // characters count as 128 * 262 = 33536 and do not fit; 129 times castle.map counts as 1677
    // and does.
    length += arg.size() + 3;
  }
  // Stopping short of the real limit leaves room for the program's own path, which is not counted
  // here.
  return length < 32000;
#else
  (void)args;
  // Marks the parameter as used, which avoids a compiler warning on platforms that do not need it.
  return true;
#endif
}

std::string repeated_lines(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += line;
  }
  return lines;
}

std::vector<command_line_case> hostile_cases() {
  const std::string p255(255, 'p');
  // 255 + 4 = 259 characters, so the argument is accepted, but the slot number makes the target
  // name 263 long and each copy is reported as too long.
  const std::string name_259 = p255 + ".map";
  // Used as it is and with one more digit, to show that the 260 character limit does not apply to
  // the value of -max: both get the out of bounds error.
  const std::string digits_259(259, '9');
  const std::string huge(100000, 'h');
  const std::string o259(259, 'o');
  // Bytes 0xff and 0xfe do not occur in UTF-8. The dot also ends the last escape, which would
  // otherwise take in any hex digits after it.
  const std::string not_text = "\xff\xfe\x80.map";
#ifdef _WIN32
  const std::string not_text_stem = as_printed("\xff\xfe\x80");
#else
  // 0x80 outside a UTF-8 sequence is a C1 control to a terminal.
  const std::string not_text_stem = "\xff\xfe\\200";
#endif
  // An empty argument is tried with both extensions, .map and then .rmf, so it prints two
  // failures. The 128 long names are at the permitted count, so each gets its own line instead of
  // the MAX_SCRIPTS error.
  std::vector<command_line_case> cases = {
      {{""},
       failed_line(".map", "0001.map") + failed_line(".rmf", "0001.rmf") +
           COMPLETE,
       0,
       untouched},
      {{not_text},
       failed_line(not_text_stem + ".map", not_text_stem + "0001.map") +
           COMPLETE,
       0,
       untouched},
      {repeated(name_259, 128),
       repeated_lines(too_long_line(p255 + "0001.map"), 128) + COMPLETE, 0,
       untouched},
      {repeated("a", 10000), "Error: exceeded MAX_SCRIPTS\n", 1, untouched},
      {{"-out", o259, "castle.map"},
       failed_line("castle.map", o259) + COMPLETE,
       0,
       untouched},
      {{"-max", digits_259, "castle.map"},
       "Error: backup limit 2147483647 is out of bounds\n",
       1,
       untouched},
      {{"-max", digits_259 + "9", "castle.map"},
       "Error: backup limit 2147483647 is out of bounds\n",
       1,
       untouched},
  };
  // Both switches check the length of their value before any copy is tried, so castle.map is not
  // backed up.
  for (const char* value_switch : {"-ext", "-out"}) {
    cases.push_back({{value_switch, huge, "castle.map"},
                     "Error: argument too long: " + huge + "\n",
                     1,
                     untouched});
  }
  cases.push_back({{"-max", std::string(100000, '7'), "castle.map"},
                   "Error: backup limit 2147483647 is out of bounds\n",
                   1,
                   untouched});
  // -dir takes no value, so the long text is read as a path and meets the limit for paths.
  cases.push_back({{"-dir", huge},
                   "Error: argument too long: " + huge + "\n",
                   1,
                   untouched});
  return cases;
}

// Only the cases that this platform's command line can carry.
void run_cases(const std::vector<command_line_case>& cases) {
  for (const command_line_case& c : cases) {
    if (!fits_command_line(c.args)) {
      continue;
    }
    // A new folder for each case keeps slot numbers predictable: with an earlier backup still
    // there, the next would be castle0002.map instead of castle0001.map.
    temp_folder folder;
    write_file(folder.at("castle.map"), "castle");
    program_result result = run_quolt_exe(c.args, folder);
    // Label for failure messages only. The empty check comes first because front() on an empty
    // vector is undefined.
    std::string line = c.args.empty() ? "(none)" : c.args.front() + " ...";
    if (c.args.size() <= 6) {
      line.clear();
      for (const std::string& arg : c.args) {
        // Cut to 20 characters so that an argument of 100000 does not flood the message.
        line += "[" + arg.substr(0, 20) + "] ";
      }
    }
    // These are EXPECT checks, so a failing case still has its status and folder compared and the
    // later cases still run.
    EXPECT_EQ(after_banner(result.out), console_text(c.printed))
        << "arguments " << line;
    EXPECT_EQ(result.status, c.status) << "arguments " << line;
    EXPECT_EQ(folder.entries(), c.left) << "arguments " << line;
  }
}

TEST(CommandLine, ScanErrorsStopBeforeAnyBackup) {
  run_cases(scan_cases());
}

TEST(CommandLine, SwitchesAndTheirErrors) {
  run_cases(switch_cases());
}

// The errors for oversized arguments repeat them whole, so output that shortened one would fail
// the comparison.
TEST(CommandLine, HostileInputIsRefusedOrReportedNeverCut) {
  run_cases(hostile_cases());
}

#ifdef _WIN32
// Said as a skip, so that a run shows what it could not try.
TEST(CommandLine, CasesTooLongForThisPlatformsCommandLine) {
  int too_long = 0;
  for (const auto& cases : {scan_cases(), switch_cases(), hostile_cases()}) {
    for (const command_line_case& c : cases) {
      too_long += fits_command_line(c.args) ? 0 : 1;
    }
  }
  // With nothing left out the test simply passes. The skip has to stand in the test body, since
  // GTEST_SKIP returns from the function it is in.
  if (too_long > 0) {
    GTEST_SKIP() << too_long
                 << " cases are too long for a Windows command line "
                    "(32767 characters) and were not run";
  }
}
#endif

// The accepting side of the limit whose refusal at 129 paths is in scan_cases. Naming one file 128
// times makes each repetition take the next slot.
TEST(CommandLine, HundredTwentyEightPathsAreAccepted) {
  temp_folder folder;
  write_file(folder.at("castle.map"), "castle");
  program_result result = run_quolt_exe(repeated("castle.map", 128), folder);
  EXPECT_EQ(result.status, 0);
  // 128 backups plus castle.map itself.
  EXPECT_EQ(folder.entries().size(), 129u);
  EXPECT_NE(result.out.find("castle0128.map"), std::string::npos);
}

}  // namespace
