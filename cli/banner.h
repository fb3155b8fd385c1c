#ifndef QUOLT_CLI_BANNER_H_
#define QUOLT_CLI_BANNER_H_

// Writes the build's date and time as "Dec 2 2026 14:03:07" into out, which
// holds at least 32 bytes.
void format_build_stamp(const char* date, const char* time, char* out);

void print_banner();
void print_usage();

#endif  // QUOLT_CLI_BANNER_H_
