#ifndef QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_

#include <windows.h>

#include <cstddef>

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

// The identity of an opened folder, as identify_folder_of gives it.
bool identify_open_folder(HANDLE folder, folder_identity& id);

// The identity of the folder that path lies in, by whatever name, link or
// drive letter the path reaches it: its volume's serial number and file
// number, or, on a share that gives no file numbers, its full path. False
// when the folder cannot be opened: it is not there.
bool identify_folder_of(const char* path, folder_identity& id);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
