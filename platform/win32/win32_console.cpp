#include "platform/win32/win32_console.h"

#include <cstdio>
#include <cstring>

bool standard_stream_is_console(DWORD which) {
  HANDLE out = GetStdHandle(which);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode);
}

bool standard_output_is_console() {
  return standard_stream_is_console(STD_OUTPUT_HANDLE);
}

console_output::console_output(DWORD which)
    : console_(GetStdHandle(which)), text_(GetACP()) {}

// In UTF-16, which the console takes as it is: the C runtime would read
// the bytes in a code page of its own, the console's. A line break is the
// console's. Whatever the stream holds comes first.
void console_output::write_line(const char* line, size_t length) {
  fflush(stdout);
  wchar_t wide[console_text::MOST_WIDE + 1];
  int made = text_.convert(line, length, wide);
  if (made <= 0) {
    return;
  }
  if (wide[made - 1] == L'\n') {
    wide[made - 1] = L'\r';
    wide[made++] = L'\n';
  }
  DWORD written = 0;
  WriteConsoleW(console_, wide, static_cast<DWORD>(made), &written, nullptr);
}

// In UTF-8 a lead byte without all its continuation bytes, in a double-
// byte code page a lead byte alone.
size_t console_text::unfinished_tail(const char* text, size_t length) const {
  if (code_page_ == CP_UTF8) {
    size_t back = 0;
    while (back < length && back < MOST_CUT &&
           (static_cast<unsigned char>(text[length - 1 - back]) & 0xc0) ==
               0x80) {
      ++back;
    }
    if (back == length) {
      return 0;
    }
    auto lead = static_cast<unsigned char>(text[length - 1 - back]);
    size_t needs = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return needs > back + 1 ? back + 1 : 0;
  }
  size_t at = 0;
  while (at < length) {
    bool lead = IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(text[at]));
    if (lead && at + 1 == length) {
      return 1;
    }
    at += lead ? 2 : 1;
  }
  return 0;
}

int console_text::convert(const char* part, size_t length, wchar_t* wide) {
  char bytes[MOST_CUT + LINE_PART_BYTES];
  size_t taken = length < LINE_PART_BYTES ? length : LINE_PART_BYTES;
  memcpy(bytes, held_, held_length_);
  memcpy(bytes + held_length_, part, taken);
  size_t total = held_length_ + taken;
  held_length_ = unfinished_tail(bytes, total);
  total -= held_length_;
  memcpy(held_, bytes + total, held_length_);
  if (total == 0) {
    return 0;
  }
  return MultiByteToWideChar(code_page_, 0, bytes, static_cast<int>(total),
                             wide, static_cast<int>(MOST_WIDE));
}
