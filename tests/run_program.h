#ifndef QUOLT_TESTS_RUN_PROGRAM_H_
#define QUOLT_TESTS_RUN_PROGRAM_H_

#include <functional>
#include <string>
#include <vector>

struct program_result {
  // The exit status, or 128 and the signal's number for a run a signal
  // ended, as a shell gives it.
  int status = -1;
  std::string out;
  // The signal that ended the run, 0 where it exited: a run that dies by
  // its signal and one that exits with 128 and its number are not alike to
  // the program that started it.
  int signal = 0;
};

// Starts program directly, without a shell, with args as its arguments
// after its own path and folder as its working folder; waits for it and
// returns its exit status and all it wrote to standard output.
program_result run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& folder);

// The same with standard error going where standard output goes, so that
// the order of their lines shows.
program_result run_program_with_errors(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& folder);

#ifdef _WIN32
// The same with args in UTF-8, handed over as wide characters whatever the
// code page, as a Windows shell hands them.
program_result run_program_utf8(const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& folder);

// The same with arguments as wide characters, which may hold what no code
// page does (a lone half of a surrogate pair); none may hold a quote.
program_result run_program_wide(const std::string& program,
                                const std::vector<std::wstring>& args,
                                const std::string& folder);

// The same, and once the program has printed printed (or ended without),
// calls meanwhile while it goes on.
program_result run_program_meanwhile(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder,
                                     const std::string& printed,
                                     const std::function<void()>& meanwhile);

// Starts program once for each list of arguments, lets them all go at one
// moment, and returns what each printed, in the order given.
std::vector<program_result> run_programs_together(
    const std::string& program,
    const std::vector<std::vector<std::string>>& runs,
    const std::string& folder);
#endif

#endif  // QUOLT_TESTS_RUN_PROGRAM_H_
