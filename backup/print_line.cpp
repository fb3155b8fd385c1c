#include "backup/print_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool backslash_escaped = true;

bool is_escaped(unsigned char c) {
  return c < 0x20 || c == 0x7f || (c == '\\' && backslash_escaped);
}

void put_escape(unsigned char c) {
  switch (c) {
    case '\n':
      fputs("\\n", stdout);
      break;
    case '\t':
      fputs("\\t", stdout);
      break;
    case '\r':
      fputs("\\r", stdout);
      break;
    case '\\':
      fputs("\\\\", stdout);
      break;
    default:
      printf("\\%03o", static_cast<unsigned>(c));
  }
}

}  // namespace

void escape_backslashes(bool escaped) {
  backslash_escaped = escaped;
}

// Written in runs between the escaped bytes, which are rare.
void put_escaped(const char* text) {
  while (*text != '\0') {
    const char* run = text;
    while (*text != '\0' && !is_escaped(static_cast<unsigned char>(*text))) {
      ++text;
    }
    fwrite(run, 1, static_cast<size_t>(text - run), stdout);
    if (*text != '\0') {
      put_escape(static_cast<unsigned char>(*text++));
    }
  }
}

void print_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* at = format; *at != '\0';) {
    const char* run = strchr(at, '%');
    size_t length = run == nullptr ? strlen(at) : static_cast<size_t>(run - at);
    fwrite(at, 1, length, stdout);
    at += length;
    if (*at == '\0') {
      break;
    }
    char kind = at[1];
    if (kind == 's') {
      put_escaped(va_arg(args, const char*));
    } else if (kind == 'i') {
      printf("%i", va_arg(args, int));
    } else {
      putchar('%');
    }
    // "%%" stands for one; any other "%" for itself.
    at += kind == 's' || kind == 'i' || kind == '%' ? 2 : 1;
  }
  va_end(args);
  putchar('\n');
  fflush(stdout);
}
