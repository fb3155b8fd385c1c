#ifndef QUOLT_PLATFORM_POSIX_POSIX_CONFIRM_FOLDER_H_
#define QUOLT_PLATFORM_POSIX_POSIX_CONFIRM_FOLDER_H_

#include "backup/disk_interface.h"

// disk_interface::confirm_folder on POSIX: when the folder that to lies in
// is no longer the job's, the job's descriptor, and with it the turn, is
// let go, and the temporary file is carried into the folder now there.
bool confirm_posix_folder(copy_job& job, const char* to);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_CONFIRM_FOLDER_H_
