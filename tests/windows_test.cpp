// What Windows does to a backup tool that POSIX does not: read-only files,
// held files, code pages, drive-relative paths and MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/temp_name.h"
#include "e2e_support.h"
#include "expected_output.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_temp_name.h"
#include "platform/win32/win32_turn.h"
#include "ring_model.h"

namespace fs = std::filesystem;

namespace {

class Windows : public testing::Test {
 protected:
  std::string run(const std::vector<std::string>& args, int status = 0) {
    program_result result = run_quolt_exe(args, folder);
    EXPECT_EQ(result.status, status);
    return after_banner(result.out);
  }

  // The program as a Windows that ignores its manifest runs it: in the
  // system's code page.
  std::string run_in_code_page(const std::vector<std::string>& args) {
    program_result result =
        run_program(QUOLT_ANSI_EXE, args, folder.path().string());
    EXPECT_EQ(result.status, 0);
    return after_banner(result.out);
  }

  // Runs the program while held is open in another process without delete
  // sharing, for hold_ms milliseconds from the start or for all of the run.
  std::string run_holding(const std::string& held,
                          const std::vector<std::string>& args,
                          int hold_ms = -1) {
    std::vector<std::string> all;
    if (hold_ms >= 0) {
      all = {"--for", std::to_string(hold_ms)};
    }
    all.push_back(held);
    return run_under(HOLD_FILE_EXE, all, args);
  }

  // Runs the program while the pipe \\.\pipe\name is served to it, as
  // the helper's switches in serve say.
  std::string run_serving(std::vector<std::string> serve,
                          const std::string& name,
                          const std::vector<std::string>& args) {
    serve.insert(serve.end(), {name, "0"});
    return run_under(SLOW_PIPE_EXE, serve, args);
  }

  // Runs the program with args under a helper given its own arguments.
  std::string run_under(const std::string& helper,
                        std::vector<std::string> helper_args,
                        const std::vector<std::string>& args) {
    std::string program = QUOLT_EXE;
    for (char& c : program) {
      c = c == '/' ? '\\' : c;
    }
    helper_args.push_back("Z:" + program);
    helper_args.insert(helper_args.end(), args.begin(), args.end());
    program_result result =
        run_program(helper, helper_args, folder.path().string());
    EXPECT_EQ(result.status, 0);
    return after_banner(result.out);
  }

  static bool read_only(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  std::set<int> slots_present(int highest) const {
    std::set<int> present;
    for (int n = 1; n <= highest; ++n) {
      if (file_exists(folder.at(slot_name("castle", n)))) {
        present.insert(n);
      }
    }
    return present;
  }

  temp_folder folder;
};

TEST_F(Windows, ReadOnlySourceKeepsTheRingTurning) {
  const std::string source = folder.at("castle.map");
  int run_number = 0;
  for (const ring_run& expected : RING_OF_THREE) {
    ++run_number;
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    write_file(source, "version " + std::to_string(run_number));
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string slot = slot_name("castle", expected.written);
    EXPECT_EQ(run({"-max", "3", "castle.map"}),
              console_text(backed_up_line("castle.map", slot) + COMPLETE))
        << "run " << run_number;
    EXPECT_EQ(read_file(folder.at(slot)),
              "version " + std::to_string(run_number));
    EXPECT_TRUE(read_only(folder.at(slot))) << "the copy keeps the attribute";
    EXPECT_EQ(slots_present(4), expected.present) << "run " << run_number;
  }
  // -out onto the read-only copy it made the run before.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        run({"-out", "latest.map", "castle.map"}),
        console_text(backed_up_line("castle.map", "latest.map") + COMPLETE));
  }
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder.path())) {
    SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A slot another program holds open cannot be replaced: the copy onto it
// fails before the slot after it is deleted, costing no backup. (Moved
// over only after that gap, the copy cost the oldest backup as well.) So
// it is with a file of another folder listed after it, still to be read.
TEST_F(Windows, SlotHeldOpenForTheCopyCostsNothing) {
  struct held_case {
    std::vector<std::string> after;
    std::string printed_after;
  };
  const held_case cases[] = {
      {{}, ""},
      {{"sub\\other.map"},
       backed_up_line("sub\\other.map", "sub\\other0001.map")},
  };
  for (const held_case& c : cases) {
    fs::remove_all(folder.path() / "sub");
    fs::create_directory(folder.path() / "sub");
    write_file(folder.at("sub\\other.map"), "other");
    write_file(folder.at("castle.map"), "new");
    write_file(folder.at("castle0001.map"), "oldest, shown in an editor");
    write_file(folder.at("castle0002.map"), "newest");
    std::vector<std::string> args = {"-max", "2", "castle.map"};
    args.insert(args.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(run_holding("castle0001.map", args),
              console_text(failed_line("castle.map", "castle0001.map") +
                           c.printed_after + COMPLETE))
        << c.after.size();
    EXPECT_EQ(read_file(folder.at("castle0001.map")),
              "oldest, shown in an editor")
        << c.after.size();
    EXPECT_EQ(read_file(folder.at("castle0002.map")), "newest")
        << c.after.size();
  }
}

// A source of a batch that is a slot of another copy under another name
// (a hard link), held open by the batch until its folder's turn, costs
// what runs of one file each cost: the move over it is not refused, nor
// made after a gap that cost the oldest backup.
TEST_F(Windows, SourceThatIsASlotUnderAnotherNameCostsWhatRunsPerFileCost) {
  auto lay_out = [this] {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folder.path())) {
      fs::remove_all(entry.path());
    }
    fs::create_directory(folder.path() / "a");
    fs::create_directory(folder.path() / "b");
    write_file(folder.at("a\\1.map"), "one");
    write_file(folder.at("a\\3.map"), "three");
    write_file(folder.at("a\\30001.map"), "old 1");
    write_file(folder.at("a\\30002.map"), "old 2");
    return CreateHardLinkA(folder.at("b\\x.map").c_str(),
                           folder.at("a\\30001.map").c_str(), nullptr) != 0;
  };
  auto contents = [this] {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(folder.path())) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), folder.path()).string()] =
            read_file(entry.path().string());
      }
    }
    return files;
  };
  const std::vector<std::string> orders[] = {
      {"a\\1.map", "a\\3.map", "b\\x.map"},
      {"a\\1.map", "b\\x.map", "a\\3.map"},
  };
  for (const std::vector<std::string>& listed : orders) {
    if (!lay_out()) {
      GTEST_SKIP() << "no hard links here: " << GetLastError();
    }
    std::string per_file;
    for (const std::string& path : listed) {
      const std::string printed = run({"-max", "2", path});
      per_file +=
          printed.substr(0, printed.size() - console_text(COMPLETE).size());
    }
    const std::map<std::string, std::string> after_per_file = contents();
    EXPECT_EQ(after_per_file.at("a\\30001.map"), "three");
    lay_out();
    std::vector<std::string> args = {"-max", "2"};
    args.insert(args.end(), listed.begin(), listed.end());
    EXPECT_EQ(run(args), per_file + console_text(COMPLETE)) << listed[1];
    EXPECT_EQ(contents(), after_per_file) << listed[1];
  }
}

// The system's own message for error, as one line.
std::string system_words(DWORD error) {
  char words[512];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, words, sizeof words, nullptr);
  std::string text(words, length);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// A folder below the test's own whose path, with its trailing backslash,
// is length characters long.
std::string deep_folder(const temp_folder& folder, size_t length) {
  std::string path = folder.path().string() + "\\";
  while (path.size() + 51 < length) {
    path += std::string(50, 'd') + "\\";
  }
  path += std::string(length - path.size() - 1, 'e') + "\\";
  fs::create_directories(path);
  return path;
}

// After each failed copy's line, standard error says why in the system's
// words, naming the path the failure concerns.
TEST_F(Windows, EachFailedCopySaysWhyInTheSystemsWords) {
  const std::string long_name(252, 'n');
  // So deep that not even the fewest digits of a temporary name fit.
  const std::string deep = deep_folder(folder, 254);
  struct cause_case {
    const char* what;
    std::vector<std::string> args;
    std::string line;
    std::string path;
    DWORD error;
  };
  const cause_case cases[] = {
      {"missing source",
       {"nothere.map"},
       failed_line("nothere.map", "nothere0001.map"),
       "nothere.map",
       ERROR_FILE_NOT_FOUND},
      {"folder as the source",
       {"d.map"},
       failed_line("d.map", "d0001.map"),
       "d.map",
       ERROR_ACCESS_DENIED},
      {"missing folder of the source",
       {"nodir\\a.map"},
       failed_line("nodir\\a.map", "nodir\\a0001.map"),
       "nodir\\a.map",
       ERROR_PATH_NOT_FOUND},
      {"slot path too long",
       {long_name + ".map"},
       too_long_line(long_name + "0001.map"),
       long_name + "0001.map",
       ERROR_FILENAME_EXCED_RANGE},
      {"-out onto the source",
       {"-out", "a.map", "a.map"},
       failed_line("a.map", "a.map"),
       "a.map",
       ERROR_INVALID_PARAMETER},
      {"no room for a temporary name",
       {"-out", deep + "x", "a.map"},
       failed_line("a.map", deep + "x"),
       deep + "x",
       ERROR_FILENAME_EXCED_RANGE},
  };
  ASSERT_TRUE(fs::create_directory(folder.at("d.map")));
  write_file(folder.at("a.map"), "a");
  for (const cause_case& c : cases) {
    ASSERT_FALSE(system_words(c.error).empty()) << c.what;
    program_result result =
        run_program_with_errors(QUOLT_EXE, c.args, folder.path().string());
    EXPECT_EQ(after_banner(result.out),
              console_text(c.line + "quolt: " + c.path + ": " +
                           system_words(c.error) + "\n" + COMPLETE))
        << c.what;
  }
}

TEST_F(Windows, SlotHeldOpenIsReportedWhenItCannotBeCleared) {
  write_file(folder.at("castle.map"), "new");
  write_file(folder.at("castle0001.map"), "one");
  write_file(folder.at("castle0003.map"), "oldest, shown in an editor");
  EXPECT_EQ(
      run_holding("castle0003.map", {"castle.map"}),
      console_text(backed_up_line("castle.map", "castle0002.map") +
                   "Error: could not delete castle0003.map\n" + COMPLETE));
  EXPECT_EQ(slots_present(4), (std::set<int>{1, 2, 3}));
  // With nothing holding it, the wrap's untested delete of a missing slot
  // stays silent.
  EXPECT_EQ(
      run({"-max", "1", "castle.map"}),
      console_text(backed_up_line("castle.map", "castle0001.map") + COMPLETE));
}

// A control byte in a name prints in a form no Windows path can spell, so
// two files never print alike: a<DEL>b.map in this folder and 177b.map in
// folder a once both printed as a\177b.map, and a name with a line break
// read as a folder. Linux keeps its backslash escapes.
TEST_F(Windows, EscapedNamesAreUnmistakable) {
  fs::create_directory(folder.path() / "a");
  write_file(folder.at("a\x7f"
                       "b.map"),
             "delete");
  write_file(folder.at("a\\177b.map"), "digits");
  EXPECT_EQ(run({"a\x7f"
                 "b.map"}),
            console_text(backed_up_line("a<177>b.map", "a<177>b0001.map") +
                         COMPLETE));
  EXPECT_EQ(run({"a\\177b.map"}),
            console_text(backed_up_line("a\\177b.map", "a\\177b0001.map") +
                         COMPLETE));
  EXPECT_EQ(read_file(folder.at("a\x7f"
                                "b0001.map")),
            "delete");
  EXPECT_EQ(read_file(folder.at("a\\177b0001.map")), "digits");
  EXPECT_EQ(run({"-out", "x\ny.map", "a\\177b.map"}),
            console_text(failed_line("a\\177b.map", "x<012>y.map") + COMPLETE));
}

// In the Western code page, bytes 0x80 to 0x9f are letters and signs
// (the euro, the ellipsis), and "\xc2\x85" is two of them: each name
// prints as it is, never escaped as a C1 control.
TEST_F(Windows, WesternCodePageNamesPrintAsTheyAre) {
  if (GetACP() != 1252) {
    GTEST_SKIP() << "the bytes below are the Western code page's";
  }
  // The test itself runs in UTF-8: the names are made as the code page
  // reads them.
  auto in_folder = [this](const std::string& name) {
    wchar_t wide[MAX_PATH];
    const int length = MultiByteToWideChar(
        1252, 0, name.c_str(), static_cast<int>(name.size()), wide, MAX_PATH);
    return folder.path() /
           std::wstring(wide, length > 0 ? static_cast<size_t>(length) : 0);
  };
  for (const std::string stem : {"euro\x80", "dots\x85", "A\xc2\x85"}) {
    std::ofstream(in_folder(stem + ".map"), std::ios::binary) << "x";
    EXPECT_EQ(run_in_code_page({stem + ".map"}),
              console_text(backed_up_line(stem + ".map", stem + "0001.map") +
                           COMPLETE))
        << stem;
    EXPECT_TRUE(fs::is_regular_file(in_folder(stem + "0001.map"))) << stem;
  }
}

// A stream of a file (x.map:s), or its data spelled as one (::$DATA), is
// refused wherever it is named, a failed copy that changes nothing: the
// program backs up files. A drive and the \\?\ prefix are no streams.
TEST_F(Windows, StreamsAreRefusedWhereverTheyAreNamed) {
  write_file(folder.at("castle.map"), "map");
  const std::set<std::string> before = folder.entries();
  struct stream_case {
    std::vector<std::string> args;
    std::string printed;
  };
  const stream_case cases[] = {
      {{"castle.map:s.map"},
       failed_line("castle.map:s.map", "castle.map:s0001.map")},
      {{"castle.map::$DATA"},
       failed_line("castle.map::$DATA", "castle0001.map::$DATA")},
      {{"-ext", "map:s", "castle.map"},
       failed_line("castle.map", "castle0001.map:s")},
      {{"-out", "latest.map:s", "castle.map"},
       failed_line("castle.map", "latest.map:s")},
  };
  for (const stream_case& c : cases) {
    EXPECT_EQ(run(c.args), console_text(c.printed + COMPLETE)) << c.printed;
    EXPECT_EQ(folder.entries(), before) << c.printed;
  }
  const std::string drive_path = "\\\\?\\" + folder.at("castle.map");
  EXPECT_EQ(run({"-out", folder.at("latest.map"), drive_path}),
            console_text(backed_up_line(drive_path, folder.at("latest.map")) +
                         COMPLETE));
}

// A scanner or an indexer holds the file a copy is moved over for a
// moment: the move is tried again for about a second, and only a hold
// that lasts fails the copy, which leaves the file as it was, a read-only
// one read-only still, whether it is the -out destination or a slot.
TEST_F(Windows, MoveOverAFileHeldForAMomentWaitsItOut) {
  struct hold_case {
    int hold_ms;
    bool read_only;
    std::string held;
    std::vector<std::string> args;
    bool moved;
  };
  const std::vector<std::string> to_latest = {"-out", "latest.map",
                                              "castle.map"};
  const std::vector<std::string> to_slot = {"-max", "1", "castle.map"};
  const hold_case cases[] = {
      {300, false, "latest.map", to_latest, true},
      {3000, false, "latest.map", to_latest, false},
      {300, true, "latest.map", to_latest, true},
      {3000, true, "latest.map", to_latest, false},
      {3000, true, "castle0001.map", to_slot, false},
  };
  for (const hold_case& c : cases) {
    const std::string held = folder.at(c.held);
    write_file(folder.at("castle.map"), "new");
    write_file(held, "old");
    if (c.read_only) {
      SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    const std::string label = c.held + (c.read_only ? ", read-only" : "") +
                              ", held " + std::to_string(c.hold_ms) + " ms";
    auto began = GetTickCount64();
    const std::string printed = run_holding(c.held, c.args, c.hold_ms);
    double seconds = static_cast<double>(GetTickCount64() - began) / 1000;
    EXPECT_EQ(printed,
              console_text((c.moved ? backed_up_line("castle.map", c.held)
                                    : failed_line("castle.map", c.held)) +
                           COMPLETE))
        << label;
    EXPECT_EQ(read_file(held), c.moved ? "new" : "old") << label;
    // The copy takes the source's attributes; a failed one leaves the
    // file's own.
    EXPECT_EQ(read_only(held), c.read_only && !c.moved) << label;
    // The helper waits out its own hold; the run gives up after a second.
    if (!c.moved) {
      EXPECT_GE(seconds, 1.0) << "the move was not tried again: " << label;
    }
    EXPECT_EQ(folder.entries(), (names{"castle.map", c.held})) << label;
    SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(held);
  }
}

// A pipe is read to its end however its server ends it (it lets go, or
// disconnects once the data is read), and a pipe at -out is written into,
// as a device is: its server gets every byte; a pipe goes into a device.
TEST_F(Windows, PipesAreReadToTheirEndAndWrittenInto) {
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) {
    bytes += "line " + std::to_string(i) + "\n";
  }
  write_file(folder.at("castle.map"), bytes);
  const std::string name =
      "quolt-test-" + std::to_string(GetCurrentProcessId()) + ".map";
  const std::string pipe = "//./pipe/" + name;
  const std::string taken = folder.at("taken.bin");
  struct pipe_case {
    std::vector<std::string> serve;
    std::vector<std::string> args;
    std::string arrived;  // the file that shows what arrived
    std::string expected;
  };
  const pipe_case cases[] = {
      {{}, {"-out", "got.bin", pipe}, "got.bin", "x"},
      {{"--disconnect"}, {"-out", "got.bin", pipe}, "got.bin", "x"},
      {{"--take", taken}, {"-out", pipe, "castle.map"}, "taken.bin", bytes},
  };
  for (const pipe_case& c : cases) {
    const std::string& from = c.args[2];
    const std::string& to = c.args[1];
    EXPECT_EQ(run_serving(c.serve, name, c.args),
              console_text(backed_up_line(from, to) + COMPLETE))
        << to << " from " << from;
    // Compared whole, told by their sizes: the bytes run long.
    const std::string arrived = read_file(folder.at(c.arrived));
    EXPECT_TRUE(arrived == c.expected)
        << to << ": " << arrived.size() << " bytes of " << c.expected.size();
    EXPECT_EQ(folder.entries(), (names{"castle.map", c.arrived})) << to;
    fs::remove(folder.at(c.arrived));
  }
  // A pipe into a device, both read and written as they come.
  EXPECT_EQ(run_serving({}, name, {"-out", "NUL", pipe}),
            console_text(backed_up_line(pipe, "NUL") + COMPLETE));
}

// Where the manifest is ignored (before Windows 10 1903), the program runs
// in the system's code page, which cannot hold every character.
TEST_F(Windows, ArgumentsTheCodePageCannotHoldAreRefused) {
  if (GetACP() == CP_UTF8) {
    GTEST_SKIP() << "the code page is UTF-8, which holds every character";
  }
  write_file(folder.at("castle.map"), "castle");
  write_file(folder.at("Out.map"), "unrelated");
  struct refusal {
    std::vector<std::string> args;  // UTF-8
    std::string refused;            // as the code page shows it
  };
  const refusal cases[] = {
      {{"c\xc4\x81stle.map"}, "c?stle.map"},
      {{"-out", "\xce\xa9ut.map", "castle.map"}, "?ut.map"},
      {{"castle.map", "-ext", "m\xc4\x81p"}, "m?p"},
  };
  for (const refusal& c : cases) {
    program_result result =
        run_program_utf8(QUOLT_ANSI_EXE, c.args, folder.path().string());
    EXPECT_EQ(after_banner(result.out),
              console_text("Error: argument not in the system code page: " +
                           c.refused + "\n"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder.entries(), (names{"castle.map", "Out.map"}));
    EXPECT_EQ(read_file(folder.at("Out.map")), "unrelated");
  }
  // What the code page holds goes through as before.
  program_result result =
      run_program_utf8(QUOLT_ANSI_EXE, {"-ext", "b\xc3\xa4k", "castle.map"},
                       folder.path().string());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.path().string() + "\\castle0001.b\xe4k"),
            "castle");
}

// A lone half of a surrogate pair is no character: no file name holds
// one, and an argument with one is refused whole, not taken with the half
// dropped or replaced (a path would turn into a companion pair, an -ext
// into none).
TEST_F(Windows, ArgumentWithALoneSurrogateIsRefused) {
  write_file(folder.at("castle.map"), "castle");
  struct refusal {
    std::vector<std::wstring> args;
    std::string refused;  // UTF-8, the half shown as U+FFFD
  };
  const refusal cases[] = {
      {{L"castle\xd800.map"}, "castle\xef\xbf\xbd.map"},
      {{L"\xdc00"}, "\xef\xbf\xbd"},
      {{L"-ext", L"m\xdbffp", L"castle.map"}, "m\xef\xbf\xbdp"},
      {{L"-out", L"\xd800", L"castle.map"}, "\xef\xbf\xbd"},
  };
  for (const refusal& c : cases) {
    program_result result =
        run_program_wide(QUOLT_EXE, c.args, folder.path().string());
    EXPECT_EQ(after_banner(result.out),
              console_text("Error: argument not in the system code page: " +
                           c.refused + "\n"))
        << c.refused;
    EXPECT_EQ(result.status, 1) << c.refused;
    EXPECT_EQ(folder.entries(), (names{"castle.map"})) << c.refused;
  }
}

// Runs only where the tests were started in a Japanese locale, which Wine
// takes the code page from, with the program that the system's code page
// is given to.
TEST_F(Windows, DoubleByteCharactersAreNeverSplitAtABackslashByte) {
  if (GetACP() != 932) {
    GTEST_SKIP() << "needs code page 932 (under Wine: LANG=ja_JP.UTF-8 with "
                    "the ja_JP.UTF-8 locale generated); this one is "
                 << GetACP();
  }
  // Both end in the byte 0x5C, the byte of a backslash. The paths are
  // joined by hand: std::filesystem would read them as another code page.
  const std::string hyo = "\x95\x5c";                     // omote
  const std::string sofuto = "\x83\x5c\x83\x74\x83\x67";  // sofuto
  const std::string dir = folder.path().string() + "\\";
  write_file(dir + hyo + ".map", "hyo");
  write_file(dir + sofuto + ".map", "sofuto");
  EXPECT_EQ(
      run_in_code_page({hyo + ".map"}),
      console_text(backed_up_line(hyo + ".map", hyo + "0001.map") + COMPLETE));
  EXPECT_EQ(read_file(dir + hyo + "0001.map"), "hyo");
  const std::string in_folder = sofuto + "\\" + sofuto + "0001.map";
  // A killed run's leftover in the folder: its name and the clean-up's
  // search are formed after the whole folder part, not at its 0x5C byte.
  CreateDirectoryA((dir + sofuto).c_str(), nullptr);
  char leftover[32];
  write_temp_name(leftover, TEMP_PREFIX, MAX_TEMP_DIGITS, 0x1234);
  write_file(dir + sofuto + "\\" + leftover, "left by a killed run");
  EXPECT_EQ(
      run_in_code_page({"-dir", sofuto + ".map"}),
      console_text(backed_up_line(sofuto + ".map", in_folder) + COMPLETE));
  EXPECT_EQ(read_file(dir + in_folder), "sofuto");
  EXPECT_EQ(GetFileAttributesA((dir + sofuto + "\\" + leftover).c_str()),
            INVALID_FILE_ATTRIBUTES);
  // A half-width katakana before a kanji spells what would be a C1 control
  // in UTF-8; in this code page they are two characters, printed as they
  // are.
  const std::string tsu_kan = "\xc2\x8a\xbf";  // tsu, kan
  write_file(dir + tsu_kan + ".map", "tsu kan");
  EXPECT_EQ(
      run_in_code_page({tsu_kan + ".map"}),
      console_text(backed_up_line(tsu_kan + ".map", tsu_kan + "0001.map") +
                   COMPLETE));
  EXPECT_EQ(read_file(dir + tsu_kan + "0001.map"), "tsu kan");
}

TEST_F(Windows, DriveRelativePathKeepsItsDriveOutOfTheFolderName) {
  write_file(folder.at("castle.map"), "castle");
  // The tests run on one drive; its letter makes a drive-relative path to
  // the working folder.
  const std::string drive = folder.path().string().substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  EXPECT_EQ(run({"-dir", drive + "castle.map"}),
            console_text(backed_up_line(drive + "castle.map",
                                        drive + "castle\\castle0001.map") +
                         COMPLETE));
  EXPECT_EQ(read_file(folder.at("castle\\castle0001.map")), "castle");
  EXPECT_EQ(run({drive + "castle.map"}),
            console_text(
                backed_up_line(drive + "castle.map", drive + "castle0001.map") +
                COMPLETE));
}

TEST_F(Windows, DestinationsNearMaxPathAreNotFailedByTheTemporaryFile) {
  // A slot path of 255 characters, and -out onto a short name at 257.
  const std::string dir = deep_folder(folder, 241);
  write_file(dir + "castle.map", "deep");
  EXPECT_EQ(
      run({dir + "castle.map"}),
      console_text(backed_up_line(dir + "castle.map", dir + "castle0001.map") +
                   COMPLETE));
  const std::string out_dir = deep_folder(folder, 252);
  EXPECT_EQ(run({"-out", out_dir + "x.map", dir + "castle.map"}),
            console_text(backed_up_line(dir + "castle.map", out_dir + "x.map") +
                         COMPLETE));
  EXPECT_EQ(read_file(out_dir + "x.map"), "deep");
  EXPECT_EQ(run({"-out", out_dir + "x.map", dir + "castle.map"}),
            console_text(backed_up_line(dir + "castle.map", out_dir + "x.map") +
                         COMPLETE));
}

// A name the program gives its temporary files.
std::string marked_name(uint64_t random, size_t digits = MAX_TEMP_DIGITS) {
  char name[64];
  write_temp_name(name, TEMP_PREFIX, digits, random);
  return name;
}

TEST_F(Windows, LeftoverTemporaryFilesAreRemovedHeldOnesKept) {
  const std::string leftover = marked_name(0x0011223344556677ull);
  const std::string live = marked_name(0xffeeddccbbaa9988ull);
  write_file(folder.at("castle.map"), "new");
  write_file(folder.at(leftover), "left by a killed run");
  write_file(folder.at(live), "a live run's copy");
  // The user's files that only look like temporary ones.
  std::vector<std::string> look_alikes = {
      ".q0011223344", ".quolt-0011223344556677", ".qnotours", ".qdeadbeef"};
  // With room for sixteen digits, a marked name with fewer is a user's
  // file that carries the check by chance.
  for (size_t digits = MIN_TEMP_DIGITS; digits < MAX_TEMP_DIGITS; digits += 2) {
    look_alikes.push_back(marked_name(0xbeef + digits, digits));
  }
  for (const std::string& name : look_alikes) {
    write_file(folder.at(name), "the user's");
  }
  SetFileAttributesA(folder.at(".q0011223344").c_str(),
                     FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(folder.at(".qdeadbeef").c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(
      run_holding(live, {"castle.map"}),
      console_text(backed_up_line("castle.map", "castle0001.map") + COMPLETE));
  names expected = {"castle.map", "castle0001.map", live};
  expected.insert(look_alikes.begin(), look_alikes.end());
  EXPECT_EQ(folder.entries(), expected);
  for (const std::string& name : look_alikes) {
    SetFileAttributesA(folder.at(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// In a folder so deep that only four digits fit, those are quolt's names,
// and a name with six is the user's.
TEST_F(Windows, LeftoverOfADeepFolderHasTheDigitsThatFitThere) {
  const std::string dir = deep_folder(folder, 253);
  const std::string leftover = marked_name(0x5a, MIN_TEMP_DIGITS);
  const std::string look_alike = marked_name(0x5a, MIN_TEMP_DIGITS + 2);
  write_file(dir + leftover, "left by a killed run, deep");
  write_file(dir + look_alike, "the user's");
  write_file(folder.at("castle.map"), "new");
  EXPECT_EQ(
      run({"-out", dir + "x.map", "castle.map"}),
      console_text(backed_up_line("castle.map", dir + "x.map") + COMPLETE));
  EXPECT_FALSE(file_exists(dir + leftover));
  EXPECT_TRUE(file_exists(dir + look_alike));
}

// Holds the turn of the folder that path lies in, as a run would hold
// it; null when it has none.
HANDLE hold_turn_of(const std::string& path) {
  folder_identity id;
  char name[96];
  if (!identify_folder_of(path.c_str(), id) ||
      !turn_name(id, name, sizeof name)) {
    return nullptr;
  }
  return CreateMutexA(nullptr, TRUE, name);
}

// Runs at once under Windows: the same as in some one-at-a-time order,
// and no copy fails because another run holds a slot or its temporary
// file. Without turns, 4 to 6 runs at once lose a reported backup in
// about one trial in twelve.
class WindowsConcurrentRuns : public Windows {
 protected:
  static constexpr int TRIALS = 12;

  folder_files folder_now() const { return files_in(folder.path().string()); }

  static folder_files files_in(const std::string& dir) {
    folder_files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      files[name] = read_file(dir + "\\" + name);
    }
    return files;
  }

  // The runs of c at once, trial after trial, in ring_dir (the test's own
  // folder unless given), each run naming its files through its spelling.
  void check(const ring_case& c, const std::vector<std::string>& switches,
             std::string ring_dir = "") {
    if (ring_dir.empty()) {
      ring_dir = folder.path().string();
    }
    const std::vector<ring_outcome> outcomes = every_order(c);
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < c.sources.size(); ++i) {
      std::vector<std::string> args = switches;
      args.push_back((c.spellings.empty() ? "" : c.spellings[i]) +
                     c.sources[i]);
      runs.push_back(args);
    }
    for (int trial = 0; trial < TRIALS; ++trial) {
      for (const auto& entry : fs::directory_iterator(ring_dir)) {
        fs::remove(entry.path());
      }
      for (const auto& [name, bytes] : c.start) {
        write_file(ring_dir + "\\" + name, bytes);
      }
      std::vector<program_result> results =
          run_programs_together(QUOLT_EXE, runs, folder.path().string());
      folder_files after = files_in(ring_dir);
      std::vector<std::string> out;
      for (const program_result& result : results) {
        out.push_back(without_waiting_lines(after_banner(result.out)));
      }
      bool found = matches_an_order(outcomes, c, out, after, console_text);
      std::string printed;
      for (const program_result& result : results) {
        printed += after_banner(result.out);
      }
      EXPECT_TRUE(found) << "trial " << trial << " matches no order:\n"
                         << printed;
    }
  }
};

TEST_F(WindowsConcurrentRuns, OneRingEmptyWithItsGapAndFull) {
  struct shared_case {
    int max_backups;
    std::vector<int> slots;
  };
  const shared_case cases[] = {{1000, {}}, {6, {1, 2, 4, 5}}, {3, {1, 2, 3}}};
  for (const shared_case& sc : cases) {
    ring_case c;
    c.prefix = "castle";
    c.ext = "bak";
    c.max_backups = sc.max_backups;
    for (int n : sc.slots) {
      c.start[slot_name("castle", n, "bak")] = "old";
    }
    for (int i = 1; i <= 5; ++i) {
      const std::string source = "castle.s0" + std::to_string(i);
      c.start[source] = "run " + std::to_string(i);
      c.sources.push_back(source);
    }
    check(c, {"-max", std::to_string(sc.max_backups), "-ext", "bak"});
  }
}

// The build's folder for the spellings below, as Windows names it: reached
// also through a link the build made beside it and through drive Q:, which
// the Wine runner maps to it.
std::string spellings_dir() {
  std::string dir = "Z:" QUOLT_SPELLINGS_DIR;
  for (char& c : dir) {
    c = c == '/' ? '\\' : c;
  }
  return dir;
}

// One ring whose folder each run spells its own way, all at once: the
// turn is the folder's, so every trial ends as some one-at-a-time order.
TEST_F(WindowsConcurrentRuns, SpellingsOfOneFolderTakeOneTurn) {
  const std::string base = spellings_dir();
  const std::string ring = base + "\\maps folder";
  fs::create_directories(ring);
  char short_name[MAX_PATH];
  DWORD length = GetShortPathNameA(ring.c_str(), short_name, sizeof short_name);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, sizeof short_name);
  ASSERT_NE(std::string(short_name), ring) << "no short name made";
  ring_case c;
  c.prefix = "castle";
  c.ext = "bak";
  c.max_backups = 3;
  c.start[slot_name("castle", 1, "bak")] = "old 1";
  c.spellings = {
      ring + "\\",
      std::string(short_name) + "\\",
      "\\\\?\\" + ring + "\\",
      base + "\\link\\",
      "Q:\\maps folder\\",
      ring + "\\..\\maps folder\\",
  };
  for (size_t i = 1; i <= c.spellings.size(); ++i) {
    const std::string source = "castle.s0" + std::to_string(i);
    c.start[source] = "run " + std::to_string(i);
    c.sources.push_back(source);
  }
  check(c, {"-max", "3", "-ext", "bak"}, ring);
}

// Each file its own ring, all in one folder: every order ends the same.
TEST_F(WindowsConcurrentRuns, DifferentFilesOfOneFolder) {
  ring_case c;
  c.prefix = "unused";
  c.ext = "map";
  c.max_backups = 1;
  std::vector<std::vector<std::string>> runs;
  for (const char* name :
       {"alpha", "beta", "gamma", "delta", "omega", "sigma"}) {
    c.start[std::string(name) + ".map"] = name;
    runs.push_back({std::string(name) + ".map"});
  }
  for (int trial = 0; trial < TRIALS; ++trial) {
    for (const std::string& name : folder.entries()) {
      fs::remove(folder.at(name));
    }
    folder_files expected = c.start;
    for (const auto& [name, bytes] : c.start) {
      write_file(folder.at(name), bytes);
    }
    std::vector<program_result> results =
        run_programs_together(QUOLT_EXE, runs, folder.path().string());
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string& source = runs[i][0];
      const std::string slot =
          slot_name(source.substr(0, source.size() - 4), 1, "map");
      expected[slot] = c.start[source];
      EXPECT_EQ(without_waiting_lines(after_banner(results[i].out)),
                console_text(backed_up_line(source, slot) + COMPLETE))
          << "trial " << trial;
    }
    EXPECT_EQ(folder_now(), expected) << "trial " << trial;
  }
}

// Another program holds a folder's turn past the bound while runs wait for
// it, as a run stopped in its turn would: the runs fail, each with its
// lines, and nothing there is changed: runs that went on at one moment
// without the turn would replace each other's reported backups.
TEST_F(WindowsConcurrentRuns, TurnHeldPastTheBoundFailsTheCopiesOnly) {
  constexpr int SHORT_WAIT_SECONDS = 2;
  folder_files start;
  for (int n = 1; n <= 3; ++n) {
    start[slot_name("castle", n, "bak")] = "old";
  }
  std::vector<std::vector<std::string>> runs;
  for (int i = 1; i <= 6; ++i) {
    const std::string source = "castle.s0" + std::to_string(i);
    start[source] = "run " + std::to_string(i);
    runs.push_back({"-ext", "bak", source});
  }
  for (const auto& [name, bytes] : start) {
    write_file(folder.at(name), bytes);
  }
  HANDLE held = hold_turn_of(folder.at("castle.s01"));
  ASSERT_NE(held, nullptr);
  std::vector<program_result> results =
      run_programs_together(QUOLT_SHORT_WAIT_EXE, runs, folder.path().string());
  ReleaseMutex(held);
  CloseHandle(held);
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string& source = runs[i][2];
    EXPECT_EQ(after_banner(results[i].out),
              console_text(waiting_line(source) +
                           busy_line(source, SHORT_WAIT_SECONDS) +
                           failed_line(source, "castle0004.bak") + COMPLETE));
  }
  EXPECT_EQ(folder_now(), start);
}

// Turns held forever on three folders per file: the run waits out its
// bound once in all, and says that wait alone; a bound per folder would
// wait, and say it, three times.
TEST_F(WindowsConcurrentRuns, TurnsHeldForeverAreWaitedOutOnceInAll) {
  constexpr int SHORT_WAIT_SECONDS = 2;
  std::vector<std::string> args = {"-dir"};
  std::vector<HANDLE> held;
  std::string expected;
  for (const char* name : {"a", "b", "c"}) {
    const std::string source = std::string(name) + ".map";
    write_file(folder.at(source), source);
    fs::create_directory(folder.at(name));
    held.push_back(hold_turn_of(folder.at(name) + "\\" + source));
    ASSERT_NE(held.back(), nullptr);
    args.push_back(source);
    expected +=
        busy_line(source, SHORT_WAIT_SECONDS) +
        failed_line(source, std::string(name) + "\\" + name + "0001.map");
  }
  program_result result =
      run_program(QUOLT_SHORT_WAIT_EXE, args, folder.path().string());
  for (HANDLE h : held) {
    ReleaseMutex(h);
    CloseHandle(h);
  }
  EXPECT_EQ(after_banner(result.out),
            console_text(waiting_line("a.map") + expected + COMPLETE));
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_TRUE(fs::is_empty(folder.at(name))) << name;
  }
}

// A slot folder renamed away and made anew while the run waits for its
// turn: the run's copy fails with its line, and neither folder gets a
// slot or loses one. A run that went on in the folder it first looked at
// would put its backup where nobody looks for it.
TEST_F(WindowsConcurrentRuns, FolderReplacedWhileTheRunWaitsGetsNoCopy) {
  write_file(folder.at("a.map"), "mine");
  fs::create_directory(folder.at("a"));
  write_file(folder.at("a\\a0001.map"), "old 1");
  HANDLE held = hold_turn_of(folder.at("a\\a0001.map"));
  ASSERT_NE(held, nullptr);
  const folder_files theirs = {{"a0001.map", "other 1"}};
  program_result result = run_program_meanwhile(
      QUOLT_EXE, {"-dir", "a.map"}, folder.path().string(),
      "Waiting for another run", [&] {
        fs::rename(folder.at("a"), folder.at("a.old"));
        fs::create_directory(folder.at("a"));
        write_file(folder.at("a\\a0001.map"), "other 1");
        ReleaseMutex(held);
      });
  CloseHandle(held);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(after_banner(result.out),
            console_text(waiting_line("a.map") +
                         failed_line("a.map", "a\\a0002.map") + COMPLETE));
  EXPECT_EQ(files_in(folder.at("a")), theirs);
  EXPECT_EQ(files_in(folder.at("a.old")),
            (folder_files{{"a0001.map", "old 1"}}));
}

// The same with a device for a source, whose temporary file is made
// before the turn: that file's name is forgotten whole when the folder
// turns out to be another, and no file named by a part of it is deleted.
TEST_F(WindowsConcurrentRuns, FolderReplacedUnderAStreamsCopyDeletesNothing) {
  fs::create_directory(folder.at("a"));
  const std::string source = folder.at("a\\nul.map");
  const std::string bystander = folder.at(source.substr(0, 1));
  write_file(bystander, "the user's");
  HANDLE held = hold_turn_of(source);
  ASSERT_NE(held, nullptr);
  program_result result =
      run_program_meanwhile(QUOLT_EXE, {source}, folder.path().string(),
                            "Waiting for another run", [&] {
                              fs::rename(folder.at("a"), folder.at("a.old"));
                              fs::create_directory(folder.at("a"));
                              ReleaseMutex(held);
                            });
  CloseHandle(held);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(after_banner(result.out),
            console_text(waiting_line(source) +
                         failed_line(source, folder.at("a\\nul0001.map")) +
                         COMPLETE));
  EXPECT_EQ(read_file(bystander), "the user's");
  EXPECT_TRUE(fs::is_empty(folder.at("a")));
}

// Two volumes that give no serial number and number their files alike, as
// two tmpfs do under Wine, and the first again by a second way (m3, a bind
// mount): Windows.ZeroSerialVolumes mounts them (as root) and names them
// here. Taken by number alone, the volumes' files were one: -out onto the
// other's file was refused as the source, and a temporary file was made on
// the wrong volume, whose move failed once the gap had cost a backup.
// Taken by full path, one folder by two ways was two, and two runs raced
// in it.
class ZeroSerialVolumes : public testing::Test {
 protected:
  void SetUp() override {
    const char* given = getenv("QUOLT_ZERO_SERIAL_VOLUMES");
    if (given == nullptr) {
      GTEST_SKIP() << "run by Windows.ZeroSerialVolumes, which mounts two "
                      "tmpfs as root";
    }
    const std::string all = given;
    const size_t split = all.find(';');
    const size_t second = all.find(';', split + 1);
    ASSERT_NE(second, std::string::npos) << all;
    m1 = all.substr(0, split);
    m2 = all.substr(split + 1, second - split - 1);
    m3 = all.substr(second + 1);
    for (const std::string& volume : {m1, m2}) {
      for (const auto& entry : fs::directory_iterator(volume)) {
        fs::remove_all(entry.path());
      }
    }
    ASSERT_EQ(numbers_of(m1 + "\\."), numbers_of(m2 + "\\."))
        << "the two volumes' folders have two numbers";
  }

  // The serial number and the file number, as one.
  static std::string numbers_of(const std::string& path) {
    HANDLE file = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool read =
        file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!read || info.dwVolumeSerialNumber != 0) {
      return "not one without a serial number: " + path;
    }
    return std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  }

  // name on both volumes under one file number: each new file takes the
  // next, so the one behind is made again until they meet.
  void make_twins(const std::string& name, const std::string& in_m1,
                  const std::string& in_m2) {
    write_file(m1 + "\\" + name, in_m1);
    write_file(m2 + "\\" + name, in_m2);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::string a = numbers_of(m1 + "\\" + name);
      const std::string b = numbers_of(m2 + "\\" + name);
      if (a == b) {
        return;
      }
      const bool m1_behind = a.size() != b.size() ? a.size() < b.size() : a < b;
      const std::string& volume = m1_behind ? m1 : m2;
      fs::remove(volume + "\\" + name);
      write_file(volume + "\\" + name, m1_behind ? in_m1 : in_m2);
    }
    FAIL() << name << " never got one number on both volumes";
  }

  std::string run(const char* program, const std::vector<std::string>& args) {
    program_result result = run_program(program, args, work.path().string());
    EXPECT_EQ(result.status, 0);
    return after_banner(result.out);
  }

  temp_folder work;
  std::string m1;
  std::string m2;
  std::string m3;
};

TEST_F(ZeroSerialVolumes, OutOntoTheOtherVolumesFileIsNoCopyOfItself) {
  make_twins("castle.map", "source", "last copy");
  ASSERT_EQ(numbers_of(m1 + "\\castle.map"), numbers_of(m2 + "\\castle.map"));
  const std::string from = m1 + "\\castle.map";
  const std::string to = m2 + "\\castle.map";
  EXPECT_EQ(run(QUOLT_EXE, {"-out", to, from}),
            console_text(backed_up_line(from, to) + COMPLETE));
  EXPECT_EQ(read_file(to), "source");
  // The file itself by another spelling is refused all the same.
  const std::string again = m1 + "\\.\\castle.map";
  EXPECT_EQ(run(QUOLT_EXE, {"-out", again, from}),
            console_text(failed_line(from, again) + COMPLETE));
  EXPECT_EQ(read_file(from), "source");
  // So is the file by the other way to its volume, and a second link of
  // it: each is the source, whatever its path.
  const std::string link = m1 + "\\link.map";
  ASSERT_TRUE(CreateHardLinkA(link.c_str(), from.c_str(), nullptr));
  ASSERT_EQ(numbers_of(link), numbers_of(from));
  for (const std::string& other : {m3 + "\\castle.map", link}) {
    EXPECT_EQ(run(QUOLT_EXE, {"-out", other, from}),
              console_text(failed_line(from, other) + COMPLETE))
        << other;
    EXPECT_EQ(read_file(from), "source") << other;
  }
}

// A folder's turn is one by every way to it: a run that reaches it by the
// other way waits for the turn that one way holds, and never races it. The
// other volume's folder of the same number shares the turn, at the cost
// of a wait.
TEST_F(ZeroSerialVolumes, OneFolderByTwoWaysHasOneTurn) {
  constexpr int SHORT_WAIT_SECONDS = 2;
  for (const std::string& volume : {m1, m2}) {
    write_file(volume + "\\castle.map", volume);
  }
  HANDLE held = hold_turn_of(m1 + "\\castle.map");
  ASSERT_NE(held, nullptr);
  for (const std::string& volume : {m1, m3, m2}) {
    const std::string source = volume + "\\castle.map";
    EXPECT_EQ(run(QUOLT_SHORT_WAIT_EXE, {source}),
              console_text(
                  waiting_line(source) + busy_line(source, SHORT_WAIT_SECONDS) +
                  failed_line(source, volume + "\\castle0001.map") + COMPLETE))
        << volume;
  }
  ReleaseMutex(held);
  CloseHandle(held);
  EXPECT_FALSE(file_exists(m1 + "\\castle0001.map"));
  const std::string by_m3 = m3 + "\\castle.map";
  EXPECT_EQ(
      run(QUOLT_SHORT_WAIT_EXE, {by_m3}),
      console_text(backed_up_line(by_m3, m3 + "\\castle0001.map") + COMPLETE));
  EXPECT_EQ(read_file(m1 + "\\castle0001.map"), m1);
}

// A spelling so long that a temporary name fits only after the folder's
// full path, in a batch whose first copy went to the other volume.
TEST_F(ZeroSerialVolumes, TemporaryFileIsMadeOnItsDestinationsVolume) {
  write_file(m1 + "\\a.map", "a");
  for (int n = 1; n <= 3; ++n) {
    write_file(m2 + "\\" + slot_name("c", n), "old " + std::to_string(n));
  }
  write_file(m2 + "\\c.map", "new");
  std::string long_way = m2 + "\\";
  while (long_way.size() + sizeof TEMP_PREFIX - 1 + MAX_TEMP_DIGITS <
         MAX_PATH) {
    long_way += ".\\";
  }
  const std::string a = m1 + "\\a.map";
  const std::string c = long_way + "c.map";
  EXPECT_EQ(run(QUOLT_EXE, {"-max", "3", a, c}),
            console_text(backed_up_line(a, m1 + "\\a0001.map") +
                         backed_up_line(c, long_way + "c0001.map") + COMPLETE));
  EXPECT_EQ(read_file(m2 + "\\c0001.map"), "new");
  EXPECT_EQ(read_file(m2 + "\\c0003.map"), "old 3");
  EXPECT_FALSE(file_exists(m2 + "\\c0002.map"));
}

// The volumes are small: a copy that outgrows the room left on its
// destination's fails, and leaves neither a short copy nor its temporary
// file there.
TEST_F(ZeroSerialVolumes, CopyThatOutgrowsItsVolumeFails) {
  const std::string filler = m1 + "\\filler.bin";
  const std::string from = m2 + "\\big.map";
  const std::string to = m1 + "\\big.map";
  write_file(filler, std::string(8 << 20, 'f'));
  write_file(from, std::string(12 << 20, 'b'));
  EXPECT_EQ(run(QUOLT_EXE, {"-out", to, from}),
            console_text(failed_line(from, to) + COMPLETE));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m1)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"filler.bin"});
  fs::remove(filler);
  fs::remove(from);
}

}  // namespace
