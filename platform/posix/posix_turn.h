#ifndef QUOLT_PLATFORM_POSIX_POSIX_TURN_H_
#define QUOLT_PLATFORM_POSIX_POSIX_TURN_H_

#include "backup/disk_interface.h"

// The turn on a folder is an exclusive flock on the folder itself, so that
// no file is made for it and a killed holder lets go at once.
// A turn the job holds is let go of first.
turn_result take_posix_turn(copy_job& job);
// Lets go of the job's turn, if it holds one. Before the folder is
// closed, since a close may fail and keep the descriptor.
void end_posix_turn(copy_job& job);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_TURN_H_
