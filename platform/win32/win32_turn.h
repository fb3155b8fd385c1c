#ifndef QUOLT_PLATFORM_WIN32_WIN32_TURN_H_
#define QUOLT_PLATFORM_WIN32_WIN32_TURN_H_

#include "backup/disk_interface.h"

// The turn on a folder is a named mutex made from the folder's full path,
// case folded, so that no file is made for it; one left by a killed run
// is taken over.
turn_result take_win32_turn(copy_job& job);
void end_win32_turn(copy_job& job);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_TURN_H_
