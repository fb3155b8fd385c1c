#ifndef QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
#define QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_

#include <windows.h>

#include <cstddef>

#include "backup/print_line.h"

// The parts of a line in UTF-16: a character that a part's end cuts is
// held back and given with the next part, so that no part's end shows as
// a character that is not there.
class console_text {
 public:
  // The most a part of one line may grow to.
  static constexpr size_t MOST_CUT = 3;
  static constexpr size_t MOST_WIDE = MOST_CUT + LINE_PART_BYTES;

  explicit console_text(UINT code_page) : code_page_(code_page) {}

  // Writes into wide, which holds MOST_WIDE characters, the text of part
  // (at most LINE_PART_BYTES), with what the last part held back; returns
  // how many characters it wrote.
  int convert(const char* part, size_t length, wchar_t* wide);

 private:
  size_t unfinished_tail(const char* text, size_t length) const;

  UINT code_page_;
  char held_[MOST_CUT] = {};
  size_t held_length_ = 0;
};

// Whether standard output is a console, which the run's lines reach only
// through console_output: to a file or a pipe they are the code page's
// bytes.
bool standard_output_is_console();

// The same for any standard stream (STD_ERROR_HANDLE, say).
bool standard_stream_is_console(DWORD which);

// The run's lines on a console, as the characters they are, read in the
// program's code page (UTF-8 under the manifest, the system's ANSI page
// where the manifest is ignored) whatever the console's own page, and
// never cut inside a character.
class console_output final : public line_output {
 public:
  // The console of standard output, or of the standard stream which.
  explicit console_output(DWORD which = STD_OUTPUT_HANDLE);
  void write_line(const char* line, size_t length) override;

 private:
  HANDLE console_;
  console_text text_;
};

#endif  // QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
