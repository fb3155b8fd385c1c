// What Windows does to a backup tool that POSIX does not: read-only files,
// held files, code pages, drive-relative paths and MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"

namespace fs = std::filesystem;

namespace {

class Windows : public testing::Test {
 protected:
  std::string run(const std::vector<std::string>& args, int status = 0) {
    program_result result = run_quolt_exe(args, folder);
    EXPECT_EQ(result.status, status);
    return after_banner(result.out);
  }

  // Runs the program while held is open in another process without delete
  // sharing.
  std::string run_holding(const std::string& held,
                          const std::vector<std::string>& args) {
    std::string program = QUOLT_EXE;
    for (char& c : program) {
      c = c == '/' ? '\\' : c;
    }
    std::vector<std::string> all = {held, "Z:" + program};
    all.insert(all.end(), args.begin(), args.end());
    program_result result =
        run_program(HOLD_FILE_EXE, all, folder.path().string());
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
  struct ring_run {
    int written;
    std::set<int> present;
  };
  const ring_run runs[] = {{1, {1}},    {2, {1, 2}}, {3, {1, 2, 3}},
                           {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}},
                           {1, {1, 3}}};
  int run_number = 0;
  for (const ring_run& expected : runs) {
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
        run_program_utf8(QUOLT_EXE, c.args, folder.path().string());
    EXPECT_EQ(after_banner(result.out),
              console_text("Error: argument not in the system code page: " +
                           c.refused + "\n"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder.entries(), (names{"castle.map", "Out.map"}));
    EXPECT_EQ(read_file(folder.at("Out.map")), "unrelated");
  }
  // What the code page holds goes through as before.
  program_result result = run_program_utf8(
      QUOLT_EXE, {"-ext", "b\xc3\xa4k", "castle.map"}, folder.path().string());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.path().string() + "\\castle0001.b\xe4k"),
            "castle");
}

// Runs only where the tests were started in a Japanese locale, which Wine
// takes the code page from.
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
      run({hyo + ".map"}),
      console_text(backed_up_line(hyo + ".map", hyo + "0001.map") + COMPLETE));
  EXPECT_EQ(read_file(dir + hyo + "0001.map"), "hyo");
  const std::string in_folder = sofuto + "\\" + sofuto + "0001.map";
  EXPECT_EQ(
      run({"-dir", sofuto + ".map"}),
      console_text(backed_up_line(sofuto + ".map", in_folder) + COMPLETE));
  EXPECT_EQ(read_file(dir + in_folder), "sofuto");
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

TEST_F(Windows, LeftoverTemporaryFilesAreRemovedHeldOnesKept) {
  write_file(folder.at("castle.map"), "new");
  write_file(folder.at(".q0011223344"), "left by a killed run");
  write_file(folder.at(".quolt-0011223344556677"), "left by an older quolt");
  write_file(folder.at(".qffeeddcc"), "a live run's copy");
  write_file(folder.at(".qnotours"), "not a name quolt gives");
  SetFileAttributesA(folder.at(".q0011223344").c_str(),
                     FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(
      run_holding(".qffeeddcc", {"castle.map"}),
      console_text(backed_up_line("castle.map", "castle0001.map") + COMPLETE));
  EXPECT_EQ(folder.entries(),
            (names{"castle.map", "castle0001.map", ".qffeeddcc", ".qnotours"}));
}

}  // namespace
