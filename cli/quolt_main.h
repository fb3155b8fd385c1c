#ifndef QUOLT_CLI_QUOLT_MAIN_H_
#define QUOLT_CLI_QUOLT_MAIN_H_

#include "backup/disk_interface.h"

// One whole run over the command line, against disk. Returns the exit
// status: 1 after a command-line error, which stops the run before any
// backup; 0 once every listed file has been processed, whatever became of
// the copies. inexact, where the platform gives it, marks the arguments
// that its code page could not hold exactly, which are refused.
int run_quolt(int argc, char** argv, disk_interface& disk,
              const bool* inexact = nullptr);

// The same on the platform's disk.
int quolt_main(int argc, char** argv, const bool* inexact);

#endif  // QUOLT_CLI_QUOLT_MAIN_H_
