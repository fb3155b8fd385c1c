#ifndef QUOLT_BACKUP_PRINT_LINE_H_
#define QUOLT_BACKUP_PRINT_LINE_H_

#include <cstddef>

#include "backup/path_rules.h"

// Prints one line, with its line break, to standard output and flushes it,
// so that a run killed later never loses it and nothing the run writes to
// standard output itself comes before it. format knows %s, %i and %%; the
// bytes of every %s text below 0x20 and 0x7f are shown as "\n", "\t", "\r"
// or "\ooo" (three octal digits), and more as below, so
// that no file name can forge a line or reach the terminal as a control
// sequence, and every printed name reads back as one file; every other
// byte is written as it is.
void print_line(const char* format, ...);

// The most bytes of a line handed to its writer at once; a longer line
// comes in parts, which may end inside a character.
constexpr size_t LINE_PART_BYTES = 8192;

// Beyond the bytes below 0x20 and 0x7f, names are escaped by the rules of
// the platform built for. POSIX: a backslash as "\\", and C1 controls as
// "\ooo", both as a byte of their own outside well-formed UTF-8 and in
// UTF-8, so that no terminal takes a name for a control sequence. Windows:
// control bytes, and C1 controls in UTF-8, as "<ooo>" instead, which no
// Windows name may hold, since the backslash is the separator there; other
// bytes above 0x7f are characters of the code page.

// Where printed lines go instead of standard output's stream: a console
// that the platform writes to itself, say, or a test.
class line_output {
 public:
  // One line with its "\n", or a part of one (at most LINE_PART_BYTES).
  virtual void write_line(const char* line, size_t length) = 0;

 protected:
  ~line_output() = default;
};

// From now on the names in lines are escaped as the paths of rules are
// written, which outlive their printing: a C1 control in UTF-8 only where
// paths are in UTF-8. Until then they are taken to be.
void print_names_by(const path_rules& rules);

// From now on lines go to output, which outlives their printing; null
// sends them to standard output's stream again. Standard output is one
// for the process, and so is this choice of how it is reached.
void print_lines_through(line_output* output);

// Prints one line as print_line does, to standard error: the system's
// reason for a failure whose line is on standard output. Standard output
// is flushed first, so that the line comes after every line before it.
void print_error_line(const char* format, ...);

// Where those lines go instead of standard error's stream, as above.
void print_error_lines_through(line_output* output);

#endif  // QUOLT_BACKUP_PRINT_LINE_H_
