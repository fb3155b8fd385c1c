#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_H_

#include "backup/disk_interface.h"

// The steps of one copy on POSIX, as disk_interface names them. A slot's
// folder is the part of its path before the last "/"; a named destination
// is followed through links, and a device or pipe there is written into.
bool open_posix_copy(const char* from, const char* to, destination_kind kind,
                     copy_job& job);
fill_result fill_posix_temp_file(copy_job& job);
bool flush_posix_temp_file(const copy_job& job);
bool posix_can_take_copy(const copy_job& job, const char* to);
bool move_posix_copy(copy_job& job, const char* to);
bool flush_posix_folder(const copy_job& job);
void close_posix_copy(copy_job& job);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
