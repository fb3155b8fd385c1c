#ifndef QUOLT_BACKUP_PRINT_LINE_H_
#define QUOLT_BACKUP_PRINT_LINE_H_

#include <cstddef>

// Prints one line, with its line break, to standard output and flushes it,
// so that a run killed later never loses it and nothing the run writes to
// standard output itself comes before it. format knows %s, %i and %%; the
// bytes of every %s text below 0x20 and 0x7f are shown as "\n", "\t", "\r"
// or "\ooo" (three octal digits), and a backslash as "\\" where it is no
// separator, so that no file name can forge a line or reach the terminal
// as a control sequence, and every printed name reads back as one file;
// every other byte is written as it is.
void print_line(const char* format, ...);

// Whether a backslash in a name is escaped: on, but where the platform's
// paths are written with it.
void escape_backslashes(bool escaped);

// Where lines go, each whole with its "\n": standard output's stream,
// unless the platform writes them itself (to a console, say), after
// whatever the stream holds.
void print_lines_through(void (*write_line)(const char* line, size_t length));

#endif  // QUOLT_BACKUP_PRINT_LINE_H_
