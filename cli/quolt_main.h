#ifndef QUOLT_CLI_QUOLT_MAIN_H_
#define QUOLT_CLI_QUOLT_MAIN_H_

#include "backup/disk_interface.h"

// What run_quolt returns when the user asked the run to stop: the entry
// then ends the process as that request would have.
constexpr int RUN_INTERRUPTED = -1;

// One whole run over the command line, against disk. Returns the exit
// status: 1 after a command-line error, which stops the run before any
// backup; 0 once every listed file has been processed, whatever became of
// the copies; RUN_INTERRUPTED, without the completion line, when the user
// asked it to stop. inexact, where the program's entry gives it, marks the
// arguments that the platform could not hand over exactly, which are
// refused.
int run_quolt(int argc, char** argv, disk_interface& disk,
              const bool* inexact = nullptr);

#endif  // QUOLT_CLI_QUOLT_MAIN_H_
