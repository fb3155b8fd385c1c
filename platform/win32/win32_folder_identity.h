#ifndef QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_

#include <cstddef>

#include "backup/folder_identity.h"

// The name to open the folder that path lies in by: its folder part and
// ".", or the folder part alone for a \\?\ path, which takes no "." part.
bool folder_to_open(const char* path, char* folder, size_t size);

// The identity of the folder that path lies in (its volume's serial number
// and the folder's file index), by whatever name, link or drive letter the
// path reaches it. False when the folder cannot be opened.
bool identify_folder_of(const char* path, folder_identity& id);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_FOLDER_IDENTITY_H_
