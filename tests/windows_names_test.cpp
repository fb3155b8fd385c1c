// Names as Windows takes them: a last part's trailing spaces and dots are
// dropped and every letter's case is folded, so names that differ only so
// are one file and one ring; a folder is itself whatever its name ends in;
// every spelling of a folder gives its temporary files the same names; and
// every name a user can make, in UTF-8, is backed up and printed.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backup/temp_name.h"
#include "e2e_support.h"
#include "expected_output.h"
#include "platform/win32/win32_code_page.h"
#include "platform/win32/win32_temp_name.h"
#include "ring_model.h"

namespace {

std::wstring from_utf8(const std::string& text) {
  return wide_from(CP_UTF8, text);
}

std::string to_utf8(const std::wstring& wide) {
  return narrow_to(CP_UTF8, wide);
}

// Through "\\?\", so that a name is made exactly as given, a final space
// or dot and all, as another system makes it on a shared drive.
std::wstring literal(const std::wstring& path) {
  return L"\\\\?\\" + path;
}

void make_folder(const std::wstring& path) {
  CreateDirectoryW(literal(path).c_str(), nullptr);
}

void put(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << to_utf8(path);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            nullptr);
  CloseHandle(file);
}

std::string read(const std::wstring& path) {
  HANDLE file =
      CreateFileW(literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "<missing>";
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

// Calls each(name, is_folder) for every entry of dir but "." and "..".
template <typename Each>
void for_each_entry(const std::wstring& dir, Each each) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(literal(dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      each(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Every file below dir, by its name in UTF-8 as the folder holds it.
void list_into(const std::wstring& dir, const std::string& prefix,
               folder_files& files) {
  for_each_entry(dir, [&](const std::wstring& name, bool is_folder) {
    const std::string shown = prefix + to_utf8(name);
    if (is_folder) {
      list_into(dir + L"\\" + name, shown + "\\", files);
    } else {
      files[shown] = read(dir + L"\\" + name);
    }
  });
}

folder_files files_under(const std::wstring& dir) {
  folder_files files;
  list_into(dir, "", files);
  return files;
}

// Removes what is in dir through "\\?\", which a folder named with a
// final space needs: the ordinary calls would look for another.
void empty_out(const std::wstring& dir) {
  for_each_entry(dir, [&](const std::wstring& name, bool is_folder) {
    const std::wstring path = dir + L"\\" + name;
    if (is_folder) {
      empty_out(path);
      RemoveDirectoryW(literal(path).c_str());
    } else {
      DeleteFileW(literal(path).c_str());
    }
  });
}

class WindowsNames : public testing::Test {
 protected:
  void TearDown() override { empty_out(wide_dir()); }

  // The test's folder as Windows names it, in UTF-8.
  std::string dir() const { return folder.path().string(); }
  std::wstring wide_dir() const { return from_utf8(dir()); }

  void lay_out(const folder_files& start) {
    for (const auto& [name, bytes] : files_under(wide_dir())) {
      DeleteFileW(literal(wide_dir() + L"\\" + from_utf8(name)).c_str());
    }
    for (const auto& [name, bytes] : start) {
      const std::wstring path = wide_dir() + L"\\" + from_utf8(name);
      size_t separator = path.rfind(L'\\');
      make_folder(path.substr(0, separator));
      put(path, bytes);
    }
  }

  program_result run(const std::vector<std::string>& args) {
    return run_program_utf8(QUOLT_EXE, args, dir());
  }

  // The listed paths in one run, and one run each, from the same start:
  // the same lines, the same folder.
  void expect_one_run_as_runs_of_one(const char* what,
                                     const std::vector<std::string>& switches,
                                     const std::vector<std::string>& listed,
                                     const folder_files& start) {
    lay_out(start);
    const std::string end = console_text(COMPLETE);
    std::string alone;
    for (const std::string& path : listed) {
      std::vector<std::string> args = switches;
      args.push_back(path);
      std::string out = after_banner(run(args).out);
      alone += out.substr(0, out.size() - end.size());
    }
    const folder_files after_alone = files_under(wide_dir());
    lay_out(start);
    std::vector<std::string> args = switches;
    args.insert(args.end(), listed.begin(), listed.end());
    EXPECT_EQ(after_banner(run(args).out), alone + end) << what;
    EXPECT_EQ(files_under(wide_dir()), after_alone) << what;
  }

  temp_folder folder;
};

struct batch_case {
  const char* what;
  std::vector<std::string> switches;
  std::vector<std::string> listed;
  folder_files start;
};

// Names that Windows opens as one, in one run and in runs of one path each:
// a final space or dot makes no other ring in a run of many, and case is
// folded beyond ASCII's letters.
TEST_F(WindowsNames, NamesWindowsTakesAsOneAreOneInARunOfMany) {
  const folder_files castle = {{"castle.map", "new"},
                               {"castle0001.map", "one"}};
  const folder_files pair = {{"castle.map", "map"},
                             {"castle.rmf", "rmf"},
                             {"castle.txt", "txt"},
                             {"castle0001.map", "one"}};
  const batch_case cases[] = {
      {"a final space", {}, {"castle.map", "castle.map "}, castle},
      {"a final dot", {}, {"castle.map", "castle.map."}, castle},
      {"-ext with a final space beside the pair",
       {"-ext", "map "},
       {"castle", "castle.txt"},
       pair},
      {"-ext with a final dot beside the pair",
       {"-ext", "map."},
       {"castle", "castle.txt"},
       pair},
      {"an earlier slot, spelled with a final space, as a later source",
       {},
       {"castle.map", "castle0002.map "},
       castle},
      {"-dir with a final space",
       {"-dir"},
       {"castle.map", "castle.map "},
       {{"castle.map", "new"}, {"castle\\castle0001.map", "one"}}},
      {"the case of \xc3\x84",
       {},
       {"\xc3\x84pfel.map", "\xc3\xa4pfel.map"},
       {{"\xc3\x84pfel.map", "new"}, {"\xc3\x84pfel0001.map", "one"}}},
      {"the case of \xc3\x89",
       {},
       {"\xc3\x89"
        "cole.map",
        "\xc3\xa9"
        "cole.map"},
       {{"\xc3\x89"
         "cole.map",
         "new"},
        {"\xc3\x89"
         "cole0001.map",
         "one"}}},
      {"the case of \xd0\x96",
       {"-max", "2"},
       {"\xd0\x96uk.map", "\xd0\xb6uk.map", "\xd0\x96UK.map"},
       {{"\xd0\x96uk.map", "new"}, {"\xd0\x96uk0001.map", "one"}}},
  };
  for (const batch_case& c : cases) {
    expect_one_run_as_runs_of_one(c.what, c.switches, c.listed, c.start);
  }
}

// Names outside every older code page, in the folder per file, the slots'
// extension and the forced destination: backed up, named in the folder as
// given, and printed as UTF-8.
TEST_F(WindowsNames, EveryNameAUserCanMakeIsBackedUpAndPrintedAsUtf8) {
  const std::string hyo = "\xe8\xa1\xa8";        // 表
  const std::string omega = "\xce\xa9";          // Ω
  const std::string smile = "\xf0\x9f\x98\x80";  // 😀
  struct utf8_case {
    std::vector<std::string> args;
    std::string source;
    std::string slot;
  };
  const utf8_case cases[] = {
      {{hyo + omega + smile + ".map"},
       hyo + omega + smile + ".map",
       hyo + omega + smile + "0001.map"},
      {{"-dir", hyo + ".map"}, hyo + ".map", hyo + "\\" + hyo + "0001.map"},
      {{"-ext", omega, smile + ".map"},
       smile + ".map",
       smile + "0001." + omega},
      {{"-out", smile + hyo + ".map", omega + ".map"},
       omega + ".map",
       smile + hyo + ".map"},
  };
  for (const utf8_case& c : cases) {
    lay_out({{c.source, "bytes of " + c.source}});
    program_result result = run(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(after_banner(result.out),
              console_text(backed_up_line(c.source, c.slot) + COMPLETE));
    EXPECT_EQ(read(wide_dir() + L"\\" + from_utf8(c.slot)),
              "bytes of " + c.source);
  }
  expect_one_run_as_runs_of_one("names outside the code page", {"-max", "2"},
                                {hyo + ".map", omega + ".map", smile + ".map",
                                 hyo + ".map", hyo + ".map"},
                                {{hyo + ".map", "hyo"},
                                 {omega + ".map", "omega"},
                                 {smile + ".map", ":)"}});
}

// A C1 control is a character a Windows name may hold, and one a console
// may take as the start of a control sequence (CSI): it prints byte by
// byte between "<" and ">", as a control byte does, wherever the name
// stands. The characters after them print as they are.
TEST_F(WindowsNames, ControlCharactersBeyondAsciiPrintUnmistakably) {
  struct c1_case {
    std::string raw;
    std::string shown;
  };
  const c1_case cases[] = {
      {"a\xc2\x9b"
       "2Jb",
       "a<302><233>2Jb"},
      {"\xc2\x80\xc2\x9f", "<302><200><302><237>"},
      {"nb\xc2\xa0sp", "nb\xc2\xa0sp"},
  };
  for (const c1_case& c : cases) {
    const std::string source = c.raw + ".map";
    struct placed_case {
      std::vector<std::string> args;
      std::string slot;
      std::string printed;
    };
    const placed_case placed[] = {
        {{source},
         c.raw + "0001.map",
         backed_up_line(c.shown + ".map", c.shown + "0001.map")},
        {{"-dir", source},
         c.raw + "\\" + c.raw + "0001.map",
         backed_up_line(c.shown + ".map",
                        c.shown + "\\" + c.shown + "0001.map")},
        {{"-ext", c.raw, source},
         c.raw + "0001." + c.raw,
         backed_up_line(c.shown + ".map", c.shown + "0001." + c.shown)},
        {{"-out", "o" + c.raw, source},
         "o" + c.raw,
         backed_up_line(c.shown + ".map", "o" + c.shown)},
    };
    for (const placed_case& p : placed) {
      lay_out({{source, "bytes"}});
      EXPECT_EQ(after_banner(run(p.args).out),
                console_text(p.printed + COMPLETE));
      EXPECT_EQ(read(wide_dir() + L"\\" + from_utf8(p.slot)), "bytes")
          << p.slot;
    }
  }
}

// A slot folder that is not there, or a path that names none, takes no
// turn: the copy fails with its own line, and nothing else is said.
TEST_F(WindowsNames, MissingFolderIsOnlyTheCopysFailure) {
  lay_out({{"castle.map", "new"}});
  const std::string literal_dir = "\\\\?\\" + dir();
  struct missing_case {
    std::vector<std::string> args;
    std::string source;
    std::string slot;
  };
  const missing_case cases[] = {
      {{"-dir", "nodir/castle.map"},
       "nodir/castle.map",
       "nodir/castle\\castle0001.map"},
      {{literal_dir + "\\.\\castle.map"},
       literal_dir + "\\.\\castle.map",
       literal_dir + "\\.\\castle0001.map"},
      {{literal_dir + "\\sub\\..\\castle.map"},
       literal_dir + "\\sub\\..\\castle.map",
       literal_dir + "\\sub\\..\\castle0001.map"},
      {{literal_dir + "\\missing\\castle.map"},
       literal_dir + "\\missing\\castle.map",
       literal_dir + "\\missing\\castle0001.map"},
  };
  for (const missing_case& c : cases) {
    EXPECT_EQ(after_banner(run(c.args).out),
              console_text(failed_line(c.source, c.slot) + COMPLETE));
  }
  EXPECT_EQ(files_under(wide_dir()), (folder_files{{"castle.map", "new"}}));
}

// Folders "Ring" and "Ring " side by side, as other systems make them on
// shared drives: two folders, two turns. Runs at once into each, through
// several spellings, end as some order of that folder's runs, and none
// says anything of a turn. "Ring " opened as "Ring" for its turn would
// let runs into it lose reported backups.
TEST_F(WindowsNames, FolderWhoseNameEndsInASpaceIsItself) {
  const std::string base = dir();
  struct twin {
    std::string name;
    std::vector<std::string> spellings;
  };
  const twin twins[] = {
      {"Ring",
       {base + "\\Ring\\", "\\\\?\\" + base + "\\Ring\\",
        base + "\\Ring\\..\\Ring\\"}},
      {"Ring ",
       {base + "\\Ring \\", "\\\\?\\" + base + "\\Ring \\", "Ring \\"}},
  };
  std::vector<ring_case> rings;
  std::vector<std::vector<std::string>> runs;
  for (const twin& t : twins) {
    make_folder(wide_dir() + L"\\" + from_utf8(t.name));
    ring_case c;
    c.prefix = "castle";
    c.ext = "bak";
    c.max_backups = 4;
    c.start[slot_name("castle", 1, "bak")] = "old in " + t.name;
    c.spellings = t.spellings;
    for (size_t i = 1; i <= t.spellings.size(); ++i) {
      const std::string source = "castle.s0" + std::to_string(i);
      c.start[source] = t.name + " run " + std::to_string(i);
      c.sources.push_back(source);
      runs.push_back({"-max", "4", "-ext", "bak", t.spellings[i - 1] + source});
    }
    rings.push_back(c);
  }
  constexpr int TRIALS = 4;
  for (int trial = 0; trial < TRIALS; ++trial) {
    for (size_t r = 0; r < rings.size(); ++r) {
      const std::wstring ring_dir =
          wide_dir() + L"\\" + from_utf8(twins[r].name);
      for (const auto& [name, bytes] : files_under(ring_dir)) {
        DeleteFileW(literal(ring_dir + L"\\" + from_utf8(name)).c_str());
      }
      for (const auto& [name, bytes] : rings[r].start) {
        put(ring_dir + L"\\" + from_utf8(name), bytes);
      }
    }
    std::vector<program_result> results =
        run_programs_together(QUOLT_EXE, runs, base);
    size_t first = 0;
    for (size_t r = 0; r < rings.size(); ++r) {
      std::vector<std::string> out;
      for (size_t i = 0; i < rings[r].sources.size(); ++i) {
        out.push_back(
            without_waiting_lines(after_banner(results[first + i].out)));
      }
      first += rings[r].sources.size();
      const folder_files after =
          files_under(wide_dir() + L"\\" + from_utf8(twins[r].name));
      EXPECT_TRUE(matches_an_order(every_order(rings[r]), rings[r], out, after,
                                   console_text))
          << "trial " << trial << ", folder \"" << twins[r].name << "\"";
    }
  }
}

std::string marked(uint64_t random, size_t digits) {
  char name[64];
  write_temp_name(name, TEMP_PREFIX, digits, random);
  return name;
}

// A folder whose full path leaves room for sixteen digits: through every
// spelling, a killed run's leftover with sixteen is removed, and a user's
// file with twelve that happens to carry the check stays: counted from
// the "\\?\" spelling, four characters longer, the digits would be twelve,
// and the user's file would go.
TEST_F(WindowsNames, CleanUpGoesByTheFolderNotItsSpelling) {
  std::string deep = dir() + "\\";
  while (deep.size() + 51 < 240) {
    deep += std::string(50, 'd') + "\\";
  }
  deep += std::string(240 - deep.size() - 1, 'e') + "\\";
  ASSERT_EQ(deep.size(), 240u);
  size_t made = dir().size() + 1;
  for (size_t at = deep.find('\\', made); at != std::string::npos;
       at = deep.find('\\', at + 1)) {
    make_folder(from_utf8(deep.substr(0, at)));
  }
  const std::wstring wide_deep = from_utf8(deep);
  const std::string leftover = marked(0x0123456789abcdefull, MAX_TEMP_DIGITS);
  const std::string look_alike = marked(0x0123457ull, 12);
  for (const std::string& spelling : {deep, "\\\\?\\" + deep}) {
    put(wide_deep + L"castle.map", "deep");
    put(wide_deep + from_utf8(leftover), "left by a killed run");
    put(wide_deep + from_utf8(look_alike), "the user's");
    program_result result = run({"-max", "1", spelling + "castle.map"});
    EXPECT_EQ(after_banner(result.out),
              console_text(backed_up_line(spelling + "castle.map",
                                          spelling + "castle0001.map") +
                           COMPLETE));
    EXPECT_EQ(read(wide_deep + from_utf8(leftover)), "<missing>") << spelling;
    EXPECT_EQ(read(wide_deep + from_utf8(look_alike)), "the user's")
        << spelling;
  }
}

}  // namespace
