#include "platform/win32/win32_console.h"

#include <windows.h>

#include <cstdio>

#include "backup/print_line.h"

namespace {

HANDLE console = INVALID_HANDLE_VALUE;

bool output_is_console() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode);
}

// In UTF-16, which the console takes as it is: the C runtime would read
// the bytes in a code page of its own. A line break is the console's.
void write_to_console(const char* line, size_t length) {
  fflush(stdout);
  wchar_t wide[8192 + 2];
  int made = MultiByteToWideChar(CP_UTF8, 0, line, static_cast<int>(length),
                                 wide, 8192);
  if (made <= 0) {
    return;
  }
  if (wide[made - 1] == L'\n') {
    wide[made - 1] = L'\r';
    wide[made++] = L'\n';
  }
  DWORD written = 0;
  WriteConsoleW(console, wide, static_cast<DWORD>(made), &written, nullptr);
}

}  // namespace

void print_to_console_in_utf8() {
  if (GetACP() != CP_UTF8 || !output_is_console()) {
    return;
  }
  console = GetStdHandle(STD_OUTPUT_HANDLE);
  print_lines_through(write_to_console);
}
