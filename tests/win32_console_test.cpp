// The console's lines in UTF-16, from parts of the printer's size: a line
// longer than one part reaches the console whole. Each part turned alone
// would show a character cut at a part's end as U+FFFD.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "backup/print_line.h"
#include "platform/win32/win32_console.h"

namespace {

std::wstring as_one(UINT code_page, const std::string& bytes) {
  std::wstring wide(bytes.size(), L'\0');
  int made = MultiByteToWideChar(code_page, 0, bytes.data(),
                                 static_cast<int>(bytes.size()), &wide[0],
                                 static_cast<int>(wide.size()));
  wide.resize(made > 0 ? static_cast<size_t>(made) : 0);
  return wide;
}

std::wstring in_parts(UINT code_page, const std::string& bytes) {
  console_text text(code_page);
  std::wstring shown;
  for (size_t at = 0; at < bytes.size(); at += LINE_PART_BYTES) {
    wchar_t wide[console_text::MOST_WIDE];
    size_t length = bytes.size() - at < LINE_PART_BYTES ? bytes.size() - at
                                                        : LINE_PART_BYTES;
    int made = text.convert(bytes.data() + at, length, wide);
    shown.append(wide, made > 0 ? static_cast<size_t>(made) : 0);
  }
  return shown;
}

TEST(ConsoleText, CharactersCutBetweenPartsReachTheConsoleWhole) {
  struct cut_case {
    const char* what;
    UINT code_page;
    // A character whose bytes a part's end may cut.
    std::string character;
  };
  const cut_case cases[] = {
      {"UTF-8, three bytes", CP_UTF8, "\xe8\xa1\xa8"},
      {"UTF-8, four bytes", CP_UTF8, "\xf0\x9f\x98\x80"},
      {"code page 932, a lead and a trail byte", 932, "\x95\x5c"},
  };
  for (const cut_case& c : cases) {
    if (!IsValidCodePage(c.code_page)) {
      ADD_FAILURE() << c.what << ": this system has no code page "
                    << c.code_page;
      continue;
    }
    std::string line = "Unknown option \"-";
    for (int i = 0; i < 3001; ++i) {
      line += c.character;
    }
    line += "\"\n";
    const std::wstring whole = as_one(c.code_page, line);
    ASSERT_FALSE(whole.empty()) << c.what;
    const std::wstring shown = in_parts(c.code_page, line);
    EXPECT_EQ(shown.find(L'\xfffd'), std::wstring::npos) << c.what;
    EXPECT_TRUE(shown == whole) << c.what << ": " << shown.size() << " of "
                                << whole.size() << " characters";
  }
}

}  // namespace
