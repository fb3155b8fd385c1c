/*
 * Keeps paths within the fixed buffer size: text that does not fit is refused and leaves an empty
 * string, never a cut path.
 */
#include "backup/path_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool fits_path_buffer(const char* text) {
  return strnlen(text, PATH_BUF_SIZE) < PATH_BUF_SIZE;
}

bool copy_path(char* out, const char* text) {
  size_t length = strnlen(text, PATH_BUF_SIZE);
  if (length >= PATH_BUF_SIZE) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, text, length + 1);
  return true;
}

bool form_path(char* out, char* whole, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  int length = vsnprintf(out, PATH_BUF_SIZE, format, args);
  va_end(args);
  // vsnprintf returns the full length without the terminator, so 259 fits and 260 does not.
  bool fits = length >= 0 && length < PATH_BUF_SIZE;
  if (!fits) {
    out[0] = '\0';
    // Formed again where it fits whole, to be shown whole.
    vsnprintf(whole, WIDE_PATH_BUF_SIZE, format, again);
  }
  va_end(again);
  return fits;
}
