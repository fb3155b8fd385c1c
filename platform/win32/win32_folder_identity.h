#ifndef QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "backup/folder_identity.h"

// The name to open the folder that path lies in by, as itself: its folder
// part with the separator it ends in, so that no part of the name is
// trimmed ("Ring \." would open "Ring"); "." for a bare name, "C:." for a
// drive's working folder.
bool folder_to_open(const char* path, char* folder, size_t size);

// Opens the folder that path lies in for its attributes alone, which
// needs no right to list it and holds up nobody.
HANDLE open_folder_of(const char* path);

// The full path Windows gives for the opened folder, without "\\?\" (a
// share as "\\server\share\..."), however it was spelled. False when it
// has none or it does not fit.
bool full_path_of(HANDLE folder, char* path, size_t size);

// The identity a volume's serial number and a file number make. False
// where they tell nothing for certain: no file number, or a serial number
// of 0, which Wine gives every tmpfs, as some redirectors, RAM disks and
// virtual file systems do on Windows, so that two such volumes may number
// two folders alike.
bool identity_by_number(uint64_t volume, uint64_t index_high, uint64_t index,
                        folder_identity& id);

// The identity a file number alone makes, on a volume without a serial
// number; false without a number. Two such volumes that number two folders
// alike then give them one turn, which costs a wait: the full path would
// give one folder that two routes reach (a bind mount, a share by two
// names) two turns, and let two runs race in it.
bool identity_by_number_alone(uint64_t index_high, uint64_t index,
                              folder_identity& id);

// The identity made from the full path Windows gives (which is one for
// every spelling of a folder) and the file number, 0 where there is none:
// for a volume that gives no file numbers.
bool identity_by_path(const char* full_path, uint64_t index,
                      folder_identity& id);

// The identity of an opened folder, or file, as identify_folder_of gives
// it.
bool identify_open_folder(HANDLE folder, folder_identity& id);

// Whether two opened files are one, by those identities; on a volume
// without a serial number also by their times and size.
bool same_file(HANDLE a, HANDLE b);

// The identity of the folder that path lies in, by whatever name, link or
// drive letter the path reaches it: its volume's serial number and file
// number, its file number alone where the volume gives no serial number,
// or its full path where it gives no file number. False when the folder
// cannot be opened: it is not there.
bool identify_folder_of(const char* path, folder_identity& id);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
