/*
 * Writes the fixed texts of the command line to standard output: the banner and the usage text.
 * The banner's stamp is cut at fixed offsets from the compiler's date and time strings, so
 * format_build_stamp relies on the layout of __DATE__ and __TIME__.
 */
#include "cli/banner.h"

#include <cstdio>

#include "cli/build_info.h"

void format_build_stamp(const char* date, const char* time, char* out) {
  // The compiler pads a one-digit day with a space: "Dec  2 2026".
  const char* day = date[4] == ' ' ? date + 5 : date + 4;
  // The precisions limit each piece, dropping the padding space. "Dec 12 2026" and "14:03:07" make
  // 20 characters plus the ending null, which fits the 32 bytes.
  snprintf(out, 32, "%.3s %.*s %.4s %.8s", date, date[4] == ' ' ? 1 : 2, day,
           date + 7, time);
}

void print_banner() {
  char stamp[32];
  format_build_stamp(__DATE__, __TIME__, stamp);
  printf("Zevrin backup application " QUOLT_VERSION " - Built %s\n", stamp);
  fputs(" bug reports -> " QUOLT_BUG_REPORT_ADDRESS "\n\n", stdout);
  // Before anything a copy to standard output itself may write.
  fflush(stdout);
}

void print_usage() {
  fputs(
      "\n"
      "Usage:\n"
      "quolt.exe [switches] backupfile1 backupfile2 ... backupfileN\n"
      "\n"
      "Valid switches:\n"
      " -ext extension   Force a specific extension for all backup files\n"
      " -dir             Place backups of all files inside \\filename\\\n"
      " -out path        Force a specific backup path (negates -ext and "
      "-dir)\n"
      " -max #           Specify a maximum number of backup files to create\n"
      "\n"
      " -e, -d, -o and -m are also accepted\n"
      "\n"
      " backupfile1, backupfile2 ... backupfileN\n"
      "                  The individual paths of the files to backup\n"
      "\n"
      "\n",
      stdout);
}
