#ifndef QUOLT_PLATFORM_POSIX_POSIX_TURN_H_
#define QUOLT_PLATFORM_POSIX_POSIX_TURN_H_

#include "backup/disk_interface.h"

// Lets go of the job's turn, the flock held through job.own.turn, if it holds
// one. Before the folder is closed, since a close may fail and keep the
// descriptor.
void end_posix_turn(copy_job& job);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_TURN_H_
