#ifndef QUOLT_BACKUP_PRINT_LINE_H_
#define QUOLT_BACKUP_PRINT_LINE_H_

// Prints one line, with its line break, to standard output and flushes it,
// so that a run killed later never loses it and nothing the run writes to
// standard output itself comes before it. format knows %s, %i and %%; the
// bytes of every %s text below 0x20 and 0x7f are escaped, so that no file
// name can forge a line or reach the terminal as a control sequence.
void print_line(const char* format, ...);

// Writes text to standard output with "\n", "\t" and "\r" for those bytes
// and "\ooo" (three octal digits) for the other control bytes, and "\\"
// for a backslash where it is no separator, so that every printed name
// reads back as one file; every other byte is written as it is.
void put_escaped(const char* text);

// Whether a backslash in a name is escaped: on, but where the platform's
// paths are written with it.
void escape_backslashes(bool escaped);

#endif  // QUOLT_BACKUP_PRINT_LINE_H_
