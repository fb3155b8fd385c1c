#ifndef QUOLT_PLATFORM_WIN32_WIN32_PATH_RULES_H_
#define QUOLT_PLATFORM_WIN32_WIN32_PATH_RULES_H_

#include "backup/path_rules.h"

// Paths on Windows: "\" is written between folders, a leading "C:" names a
// drive, and paths are in the active code page, which is double-byte on
// Japanese, Chinese and Korean systems.
path_rules win32_path_rules();

// Whether path names an alternate data stream of a file ("x.map:s",
// "x.map::$DATA"): a ":" past the drive, the "\\?\" or "\\.\" prefix
// aside. The program backs up files, not streams, and refuses these.
bool names_a_stream(const char* path);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_PATH_RULES_H_
