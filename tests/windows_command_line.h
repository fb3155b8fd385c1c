#ifndef QUOLT_TESTS_WINDOWS_COMMAND_LINE_H_
#define QUOLT_TESTS_WINDOWS_COMMAND_LINE_H_

#include <string>

// Quotes one argument so that the C runtime's start-up splits it back out
// unchanged.
inline void append_quoted(std::string& line, const std::string& arg) {
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

#endif  // QUOLT_TESTS_WINDOWS_COMMAND_LINE_H_
