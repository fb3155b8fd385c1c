/*
 * Walks the command line once, handing switches to their handlers and listing everything else as a
 * file path. The handlers share the scan's position, so one that takes a value moves the walk past
 * it. The first error ends the walk, with its line already printed.
 */
#include "cli/argument_scan.h"

#include "backup/path_buffer.h"
#include "cli/banner.h"
#include "cli/switches.h"

namespace {

bool list_file(const argument_scan& scan, const char* path,
               backup_files& files) {
  // Checked before the store, so the last index written is 127 and a 129th path is refused.
  if (files.count == MAX_SCRIPTS) {
    scan.printer->print_line("Error: exceeded MAX_SCRIPTS");
    return false;
  }
  if (!fits_path_buffer(path)) {
    return refuse_too_long(scan, path);
  }
  files.paths[files.count++] = path;
  return true;
}

bool scan_one(argument_scan& scan, backup_files& files) {
  const char* argument = exact_argument(scan, scan.position);
  if (argument == nullptr) {
    return false;
  }
  if (const switch_row* row = find_switch(argument)) {
    return row->handler(scan, argument);
  }
  // Reached only when no switch matched, so a file whose name begins with a dash has to be given
  // as ./-name.
  if (argument[0] == '-') {
    scan.printer->print_line("Unknown option \"%s\"", argument);
    print_usage();
    return false;
  }
  return list_file(scan, argument, files);
}

}  // namespace

bool refuse_too_long(const argument_scan& scan, const char* argument) {
  scan.printer->print_line("Error: argument too long: %s", argument);
  return false;
}

const char* exact_argument(const argument_scan& scan, int index) {
  const char* argument = scan.argv[index];
  if (scan.inexact != nullptr && scan.inexact[index]) {
    scan.printer->print_line("Error: argument not in the system code page: %s",
                             argument);
    return nullptr;
  }
  return argument;
}

bool scan_arguments(int argc, char** argv, const bool* inexact,
                    run_settings& settings, backup_files& files,
                    line_printer& printer) {
  argument_scan scan = {argc, argv, inexact, 1, &settings, &printer};
  // Starts at 1, past the program's name.
  for (; scan.position < argc; ++scan.position) {
    if (!scan_one(scan, files)) {
      return false;
    }
  }
  if (files.count == 0) {
    printer.print_line("Error: no backup files specified.");
    print_usage();
    return false;
  }
  return true;
}
