#include "backup/print_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A line as it is printed. Longer than any line the program prints, each
// of whose names is at most four times its bytes once escaped; a longer
// one goes out in parts.
class line_text {
 public:
  line_text(line_output* writer, FILE* stream)
      : writer_(writer), stream_(stream) {}
  void add(const char* text, size_t length) {
    while (length > 0) {
      if (used_ == sizeof text_) {
        send();
      }
      size_t part =
          sizeof text_ - used_ < length ? sizeof text_ - used_ : length;
      memcpy(text_ + used_, text, part);
      used_ += part;
      text += part;
      length -= part;
    }
  }
  void add(const char* text) { add(text, strlen(text)); }
  void send() {
    if (writer_ != nullptr) {
      writer_->write_line(text_, used_);
    } else {
      fwrite(text_, 1, used_, stream_);
    }
    used_ = 0;
  }

 private:
  line_output* writer_;
  FILE* stream_;
  char text_[LINE_PART_BYTES];
  size_t used_ = 0;
};

bool is_c1(unsigned char c) {
  return c >= 0x80 && c <= 0x9f;
}

bool in_brackets(const path_rules& rules) {
  return rules.name_escapes == escape_style::angle_brackets;
}

bool is_escaped(const path_rules& rules, unsigned char c) {
  return c < 0x20 || c >= 0x7f || (!in_brackets(rules) && c == '\\');
}

// Where "\" is the separator, a name escaped with it could be read as a
// path: there a control byte is shown between "<" and ">", which no name
// may hold there, so no two files ever print alike.
void add_octal(const path_rules& rules, line_text& line, unsigned char c) {
  char shown[8];
  snprintf(shown, sizeof shown, in_brackets(rules) ? "<%03o>" : "\\%03o",
           static_cast<unsigned>(c));
  line.add(shown);
}

// The length of the well-formed UTF-8 sequence at text, 0 where none
// begins there. Overlong forms, surrogates and anything past U+10FFFF are
// none: a terminal may read their bytes as a C1 control each.
size_t utf8_length(const unsigned char* text) {
  unsigned char lead = text[0];
  size_t length = lead >= 0xf0 && lead <= 0xf4   ? 4
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xc2 && lead <= 0xdf ? 2
                                                 : 0;
  // Only the second byte's range differs from that of any continuation.
  unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  if (length == 0 || text[1] < low || text[1] > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if ((text[i] & 0xc0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// Above 0x7e a C1 control is escaped in either spelling: U+0080 to U+009F
// in UTF-8 where names are in UTF-8, which a terminal may take as one (CSI
// among them), and with backslash escapes a byte of 0x80 to 0x9f outside a
// well-formed UTF-8 sequence. Every other byte is part of a name as the user
// sees it; where names are escaped in brackets, those of the code page.
size_t add_above_ascii(const path_rules& rules, line_text& line,
                       const unsigned char* text) {
  size_t length = rules.names_in_utf8 ? utf8_length(text) : 0;
  bool control = length == 0 ? !in_brackets(rules) && is_c1(text[0])
                             : length == 2 && text[0] == 0xc2 && is_c1(text[1]);
  size_t taken = length == 0 ? 1 : length;
  for (size_t i = 0; i < taken && control; ++i) {
    add_octal(rules, line, text[i]);
  }
  if (!control) {
    line.add(reinterpret_cast<const char*>(text), taken);
  }
  return taken;
}

void add_escape(const path_rules& rules, line_text& line, unsigned char c) {
  if (in_brackets(rules)) {
    add_octal(rules, line, c);
    return;
  }
  switch (c) {
    case '\n':
      line.add("\\n");
      break;
    case '\t':
      line.add("\\t");
      break;
    case '\r':
      line.add("\\r");
      break;
    case '\\':
      line.add("\\\\");
      break;
    default:
      add_octal(rules, line, c);
  }
}

// Added in runs between the escaped bytes, which are rare.
void add_escaped(const path_rules& rules, line_text& line, const char* text) {
  while (*text != '\0') {
    const char* run = text;
    while (*text != '\0' &&
           !is_escaped(rules, static_cast<unsigned char>(*text))) {
      ++text;
    }
    line.add(run, static_cast<size_t>(text - run));
    auto c = static_cast<unsigned char>(*text);
    if (c > 0x7f) {
      text += add_above_ascii(rules, line,
                              reinterpret_cast<const unsigned char*>(text));
    } else if (c != '\0') {
      add_escape(rules, line, c);
      ++text;
    }
  }
}

// Writes one line formatted as print_line says.
void print_formatted(const path_rules& rules, line_text& line,
                     const char* format, va_list args) {
  for (const char* at = format; *at != '\0';) {
    const char* run = strchr(at, '%');
    size_t length = run == nullptr ? strlen(at) : static_cast<size_t>(run - at);
    line.add(at, length);
    at += length;
    if (*at == '\0') {
      break;
    }
    char kind = at[1];
    if (kind == 's') {
      add_escaped(rules, line, va_arg(args, const char*));
    } else if (kind == 'i') {
      char number[16];
      snprintf(number, sizeof number, "%i", va_arg(args, int));
      line.add(number);
    } else {
      line.add("%", 1);
    }
    // "%%" stands for one; any other "%" for itself.
    at += kind == 's' || kind == 'i' || kind == '%' ? 2 : 1;
  }
  line.add("\n", 1);
  line.send();
}

}  // namespace

void line_printer::print_line(const char* format, ...) {
  line_text line(lines_, stdout);
  va_list args;
  va_start(args, format);
  print_formatted(*rules_, line, format, args);
  va_end(args);
  fflush(stdout);
}

void line_printer::print_error_line(const char* format, ...) {
  fflush(stdout);
  line_text line(error_lines_, stderr);
  va_list args;
  va_start(args, format);
  print_formatted(*rules_, line, format, args);
  va_end(args);
  fflush(stderr);
}
