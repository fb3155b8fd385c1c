/*
 * Holds the table of switches and the handlers that write their values into the run's settings.
 * The scan looks an argument up with find_switch and calls the row's handler, which takes a
 * following value through take_value where it needs one. A handler that returns false has already
 * had its error printed.
 */
#include "cli/switches.h"

#include <cstring>

#include "backup/path_buffer.h"
#include "cli/banner.h"

namespace {

bool missing_value(const argument_scan& scan, const char* line,
                   const char* name) {
  scan.printer->print_line(line, name);
  print_usage();
  return false;
}

// Takes the argument after the switch as its value, whatever it looks
// like. False when there is none, or the code page could not hold it; the
// error has been printed, with missing_line for a missing value.
bool take_value(argument_scan& scan, const char* name, const char* missing_line,
                const char*& value) {
  if (scan.position + 1 >= scan.argc) {
    return missing_value(scan, missing_line, name);
  }
  // The position moves before the value is read, so the scan's own step then goes past the value.
  // A value is never looked up as a switch: in "-ext -dir" the extension is "-dir".
  value = exact_argument(scan, ++scan.position);
  return value != nullptr;
}

bool take_path_value(argument_scan& scan, const char* name, char* setting) {
  const char* value = nullptr;
  if (!take_value(scan, name, "Error: invalid use of switch: %s", value)) {
    return false;
  }
  return copy_path(setting, value) || refuse_too_long(scan, value);
}

bool take_ext(argument_scan& scan, const char* name) {
  return take_path_value(scan, name, scan.settings->forced_ext);
}

bool take_out(argument_scan& scan, const char* name) {
  return take_path_value(scan, name, scan.settings->forced_out);
}

bool take_dir(argument_scan& scan, const char*) {
  scan.settings->dir_per_file = true;
  return true;
}

bool take_max(argument_scan& scan, const char* name) {
  const char* value = nullptr;
  if (!take_value(scan, name, "Error: invalid use of switch %s", value)) {
    return false;
  }
  // Text without digits, such as "abc", gives 0 and is refused by the lower bound, while "12abc"
  // passes as 12.
  int32_t limit = parse_max_value(value);
  if (limit < 1 || limit > MAX_BACKUP_LIMIT) {
    scan.printer->print_line("Error: backup limit %i is out of bounds",
                             static_cast<int>(limit));
    return false;
  }
  scan.settings->max_backups = limit;
  return true;
}

const switch_row switch_table[] = {
    {"-ext", "-e", take_ext},
    {"-out", "-o", take_out},
    {"-dir", "-d", take_dir},
    {"-max", "-m", take_max},
};

// Compared by hand because isspace is undefined for a negative char, and depends on the locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

const switch_row* find_switch(const char* argument) {
  // Whole names only, so "-max=5" matches no row and is reported as an unknown option.
  for (const switch_row& row : switch_table) {
    if (strcmp(argument, row.long_name) == 0 ||
        strcmp(argument, row.short_name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

int32_t parse_max_value(const char* text) {
  while (is_space(*text)) {
    ++text;
  }
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') {
    ++text;
  }
  // Counted in 64 bits and stopped at the edge of the 32-bit range.
  const int64_t edge = negative ? int64_t{INT32_MAX} + 1 : INT32_MAX;
  // Held at or below edge after each digit, so the next multiplication cannot overflow:
  // "3000000000" reaches 300000000, then 3000000000, and is cut to 2147483647.
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > edge) {
      magnitude = edge;
    }
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}
