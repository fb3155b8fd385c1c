#ifndef QUOLT_CLI_SWITCHES_H_
#define QUOLT_CLI_SWITCHES_H_

#include <cstdint>

#include "cli/argument_scan.h"

// Runs one switch typed as name. Returns false on a command-line error,
// which it has printed.
using switch_handler = bool (*)(argument_scan& scan, const char* name);

struct switch_row {
  const char* long_name;
  const char* short_name;
  switch_handler handler;
};

// The row whose long or short name is the whole argument, or null.
const switch_row* find_switch(const char* argument);

// The "-max" value as a signed 32-bit number: leading white space, one
// optional sign, then digits up to the first other character. No digits
// give 0; too many saturate.
int32_t parse_max_value(const char* text);

#endif  // QUOLT_CLI_SWITCHES_H_
