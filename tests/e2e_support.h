#ifndef QUOLT_TESTS_E2E_SUPPORT_H_
#define QUOLT_TESTS_E2E_SUPPORT_H_

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_folder.h"

// The usage text, as the program must print it.
extern const char* const USAGE;

// Text with "\n" line ends, in the line ends the program writes.
std::string console_text(const std::string& text);

// A name in the tests' own code page as the program prints it: on Windows
// in UTF-8, the program's code page.
std::string as_printed(const std::string& name);

// Runs the built program in folder.
program_result run_quolt_exe(const std::vector<std::string>& args,
                             const temp_folder& folder);

// Checks the banner at the start of out and returns what follows it.
std::string after_banner(const std::string& out);

#endif  // QUOLT_TESTS_E2E_SUPPORT_H_
