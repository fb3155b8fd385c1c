/*
 * Runs a program to its end by way of the fault runner, with a setup that asks for no faults. Both
 * functions start it, then let finish_program collect the result; they differ only in where
 * standard error goes.
 */
#include "fault_runner.h"
#include "run_program.h"

program_result run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& folder) {
  started_program started = start_with_faults(program, args, folder, {});
  return finish_program(started);
}

program_result run_program_with_errors(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& folder) {
  fault_setup setup;
  setup.error_into_output = true;
  started_program started = start_with_faults(program, args, folder, setup);
  return finish_program(started);
}
