#include "backup/print_line.h"

#include <cstdarg>
#include <cstdio>

namespace {

void put_control(unsigned char c) {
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
    default:
      printf("\\%03o", static_cast<unsigned>(c));
  }
}

}  // namespace

void put_escaped(const char* text) {
  for (; *text != '\0'; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c == 0x7f) {
      put_control(c);
    } else {
      putchar(c);
    }
  }
}

void print_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      putchar(*at);
    } else if (at[1] == 's') {
      put_escaped(va_arg(args, const char*));
      ++at;
    } else if (at[1] == 'i') {
      printf("%i", va_arg(args, int));
      ++at;
    } else if (at[1] == '%') {
      putchar('%');
      ++at;
    } else {
      putchar(*at);
    }
  }
  va_end(args);
  putchar('\n');
  fflush(stdout);
}
