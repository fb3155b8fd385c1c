#ifndef QUOLT_PLATFORM_WIN32_WIN32_TURN_H_
#define QUOLT_PLATFORM_WIN32_WIN32_TURN_H_

#include <windows.h>

#include <cstddef>

#include "backup/folder_identity.h"

// The turn on a folder is a named mutex made from the folder's identity
// (its volume and file number, or its full path where those tell
// nothing), so that every spelling of it, a link to it and a second drive
// letter for it give one name and no file is made for it; one left by a
// killed run is taken over. A name that is held by an
// object of another kind, or whose mutex denies access, gives no turn:
// that is refused, never waited for in silence.

// The mutex name of the turn on the folder; false when it is not known.
bool turn_name(const folder_identity& folder, char* name, size_t size);

// The turn's mutex under name, made if it is not there, with the rights a
// waiter needs alone (SYNCHRONIZE and MUTEX_MODIFY_STATE): every user who
// signs in may wait on it and let go of it, whichever made it, so that the
// runs of two users in one folder take turns. Null when it cannot be had.
HANDLE open_turn_mutex(const char* name);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_TURN_H_
