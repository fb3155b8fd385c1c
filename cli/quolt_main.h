#ifndef QUOLT_CLI_QUOLT_MAIN_H_
#define QUOLT_CLI_QUOLT_MAIN_H_

#include "backup/disk_interface.h"
#include "backup/print_line.h"
#include "backup/run_settings.h"

// What run_quolt returns when the user asked the run to stop: the entry
// then ends the process as that request would have.
constexpr int RUN_INTERRUPTED = -1;

// One whole run over the command line, against disk, its lines printed by
// printer, with settings as the entry set them and the switches read into
// them. Returns the exit status: 1 after a command-line error, which stops
// the run before any backup; 0 once every listed file has been processed,
// whatever became of the copies; RUN_INTERRUPTED, without the completion
// line, when the user asked it to stop. inexact, where the program's entry
// gives it, marks the arguments that the platform could not hand over exactly,
// which are refused.
int run_quolt(int argc, char** argv, run_settings& settings,
              disk_interface& disk, line_printer& printer,
              const bool* inexact = nullptr);

#endif  // QUOLT_CLI_QUOLT_MAIN_H_
