#ifndef QUOLT_CLI_ARGUMENT_SCAN_H_
#define QUOLT_CLI_ARGUMENT_SCAN_H_

#include "backup/print_line.h"
#include "backup/run_settings.h"
#include "cli/backup_files.h"

// Where the scan of the argument vector stands. A switch that takes a
// value moves position past it.
struct argument_scan {
  int argc;
  char** argv;
  // Marks the arguments the code page could not hold; null when all can.
  const bool* inexact;
  int position;
  run_settings* settings;
  line_printer* printer;
};

// The argument at index, or null after printing the error for one that the
// code page could not hold exactly.
const char* exact_argument(const argument_scan& scan, int index);

// Prints the error for an argument that does not fit a path buffer and
// returns false.
bool refuse_too_long(const argument_scan& scan, const char* argument);

// Reads the switches into settings and the file paths into files. On a
// command-line error prints its line through printer and returns false
// before anything else is read.
bool scan_arguments(int argc, char** argv, const bool* inexact,
                    run_settings& settings, backup_files& files,
                    line_printer& printer);

#endif  // QUOLT_CLI_ARGUMENT_SCAN_H_
