#ifndef QUOLT_BACKUP_PRINT_LINE_H_
#define QUOLT_BACKUP_PRINT_LINE_H_

#include <cstddef>

#include "backup/path_rules.h"

// The most bytes of a line handed to its writer at once; a longer line
// comes in parts, which may end inside a character.
constexpr size_t LINE_PART_BYTES = 8192;

// Where printed lines go instead of standard output's stream: a console
// that the platform writes to itself, say, or a test.
class line_output {
 public:
  // One line with its "\n", or a part of one (at most LINE_PART_BYTES).
  virtual void write_line(const char* line, size_t length) = 0;

 protected:
  ~line_output() = default;
};

// The run's lines, made by the entry and handed to what prints them.
class line_printer {
 public:
  // Names in lines are escaped as the paths of rules are written (their
  // name_escapes and names_in_utf8); rules outlive the printer.
  explicit line_printer(const path_rules& rules) : rules_(&rules) {}
  line_printer(const line_printer&) = delete;
  line_printer& operator=(const line_printer&) = delete;

  // Prints one line, with its line break, to standard output and flushes
  // it, so that a run killed later never loses it and nothing the run
  // writes to standard output itself comes before it. format knows %s, %i
  // and %%; the bytes of every %s text below 0x20, 0x7f and the C1
  // controls are shown escaped as the rules' name_escapes say, so that no
  // file name can forge a line or reach the terminal as a control
  // sequence, and every printed name reads back as one file; every other
  // byte is written as it is.
  void print_line(const char* format, ...);

  // Prints one line as print_line does, to standard error: the system's
  // reason for a failure whose line is on standard output. Standard output
  // is flushed first, so that the line comes after every line before it.
  void print_error_line(const char* format, ...);

  // From now on lines go to output, which outlives their printing; null
  // sends them to standard output's stream again.
  void print_lines_through(line_output* output) { lines_ = output; }

  // Where error lines go instead of standard error's stream, as above.
  void print_error_lines_through(line_output* output) { error_lines_ = output; }

 private:
  const path_rules* rules_;
  line_output* lines_ = nullptr;
  line_output* error_lines_ = nullptr;
};

#endif  // QUOLT_BACKUP_PRINT_LINE_H_
