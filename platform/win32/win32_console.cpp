#include "platform/win32/win32_console.h"

#include <windows.h>

#include <cstdlib>

namespace {

UINT code_page_before = 0;

bool output_is_console() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode);
}

void put_back_at_exit() {
  put_back_console_code_page();
}

}  // namespace

void show_utf8_in_console() {
  if (GetACP() != CP_UTF8 || !output_is_console()) {
    return;
  }
  UINT before = GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
    return;
  }
  code_page_before = before;
  atexit(put_back_at_exit);
}

void put_back_console_code_page() {
  if (code_page_before != 0) {
    SetConsoleOutputCP(code_page_before);
    code_page_before = 0;
  }
}
