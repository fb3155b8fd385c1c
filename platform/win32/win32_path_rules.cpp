#include "platform/win32/win32_path_rules.h"

#include <cstring>

#include <windows.h>

#include "backup/path_buffer.h"

namespace {

bool lead_byte_in_code_page(unsigned char c) {
  return c >= 0x80 && IsDBCSLeadByteEx(CP_ACP, c);
}

// The characters of length bytes in the code page, or -1.
int widen(const char* text, size_t length, wchar_t* wide, int size) {
  // MultiByteToWideChar fails on a length of zero, which would turn an empty name into -1.
  if (length == 0) {
    return 0;
  }
  int made = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                                 wide, size);
  return made > 0 ? made : -1;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_ascii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// The usual answer, without asking the system: ASCII's case alone.
bool same_ascii_name(const char* a, size_t a_length, const char* b,
                     size_t b_length) {
  if (a_length != b_length) {
    return false;
  }
  for (size_t i = 0; i < a_length; ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) {
      return false;
    }
  }
  return true;
}

// As the file system compares names: every letter's case folded by the
// system's own table, not only ASCII's.
bool same_name_folded(const char* a, size_t a_length, const char* b,
                      size_t b_length) {
  if (is_ascii(a, a_length) && is_ascii(b, b_length)) {
    return same_ascii_name(a, a_length, b, b_length);
  }
  wchar_t wide_a[4 * PATH_BUF_SIZE];
  wchar_t wide_b[4 * PATH_BUF_SIZE];
  int length_a = widen(a, a_length, wide_a, 4 * PATH_BUF_SIZE);
  int length_b = widen(b, b_length, wide_b, 4 * PATH_BUF_SIZE);
  // A name too long for its buffer cannot be folded, so the original bytes go to same_bytes
  // instead.
  if (length_a < 0 || length_b < 0) {
    return same_bytes(a, a_length, b, b_length);
  }
  return CompareStringOrdinal(wide_a, length_a, wide_b, length_b, TRUE) ==
         CSTR_EQUAL;
}

// Constant, so that nothing of the rules is written at run time: which of
// the two holds is the code page's to say.
const path_rules UTF8_RULES = {
    '\\', true, lead_byte_in_code_page, same_name_folded, true, true};
const path_rules CODE_PAGE_RULES = {
    '\\', true, lead_byte_in_code_page, same_name_folded, true, false};

}  // namespace

// The code page is the process's for all its life, UTF-8 under the
// manifest.
const path_rules& win32_path_rules() {
  return GetACP() == CP_UTF8 ? UTF8_RULES : CODE_PAGE_RULES;
}

bool names_a_stream(const char* path) {
  // Each test fails at the terminating zero, so a short path is not read past its end.
  if ((path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '?' || path[2] == '.') &&
      (path[3] == '\\' || path[3] == '/')) {
    path += 4;
  }
  // "\\?\C:\a.map" loses its prefix, then "C:", and gives false; "C:a.map:x" still has a colon and
  // gives true.
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') ||
                (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':';
  return strchr(drive ? path + 2 : path, ':') != nullptr;
}
