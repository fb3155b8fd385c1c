/*
 * Runs the program for end-to-end tests and puts expected text into the form its output has on
 * each platform. Expected text is written with bare \n line ends, which console_text adapts.
 * after_banner builds its pattern the same way, then hands back what follows the banner for a test
 * to compare.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <regex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/build_info.h"

#ifdef _WIN32
#include "platform/win32/win32_code_page.h"
#endif

const char* const USAGE =
    "\n"
    "Usage:\n"
    "quolt.exe [switches] backupfile1 backupfile2 ... backupfileN\n"
    "\n"
    "Valid switches:\n"
    " -ext extension   Force a specific extension for all backup files\n"
    " -dir             Place backups of all files inside \\filename\\\n"
    " -out path        Force a specific backup path (negates -ext and -dir)\n"
    " -max #           Specify a maximum number of backup files to create\n"
    "\n"
    " -e, -d, -o and -m are also accepted\n"
    "\n"
    " backupfile1, backupfile2 ... backupfileN\n"
    "                  The individual paths of the files to backup\n"
    "\n"
    "\n";

std::string console_text(const std::string& text) {
#ifdef _WIN32
  std::string crlf;
  for (char c : text) {
    // "a\n" becomes "a\r\n"; text that already holds \r\n would get a second \r.
    if (c == '\n') {
      crlf += '\r';
    }
    crlf += c;
  }
  return crlf;
#else
  return text;
#endif
}

std::string as_printed(const std::string& name) {
#ifdef _WIN32
  // Goes through wide text, so non-ASCII characters may change their bytes and length.
  return narrow_to(CP_UTF8, wide_from(CP_ACP, name));
#else
  return name;
#endif
}

program_result run_quolt_exe(const std::vector<std::string>& args,
                             const temp_folder& folder) {
  return run_program(QUOLT_EXE, args, folder.path().string());
}

std::string after_banner(const std::string& out) {
  // Built once, on the first call; build date and time are matched by shape only.
  static const std::regex banner(
      console_text("Zevrin backup application " QUOLT_VERSION
                   " - Built (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                   "[1-9][0-9]? [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"
                   " bug reports -> " QUOLT_BUG_REPORT_ADDRESS "\n\n"));
  std::smatch match;
  // match_continuous ties the match to the first character, so anything printed ahead of the
  // banner fails.
  if (!std::regex_search(out, match, banner,
                         std::regex_constants::match_continuous)) {
    // Marks the test failed but lets it run on, with the output uncut.
    ADD_FAILURE() << "no banner at the start of:\n" << out;
    return out;
  }
  return match.suffix();
}
