#ifndef QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_
#define QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_

#include <cstdint>

// Opens the folder that the slot path to lies in, by the part of to before
// its last "/". A symbolic link as that folder's last part is followed only
// where the kernel's rule for shared folders would follow it, whatever that
// rule is set to: the link is the user's own, or its folder's owner's, or
// nobody else may write in its folder. Otherwise -1, with errno ELOOP: a
// link planted by another user never sends the run's writes elsewhere.
int open_slot_folder(const char* to);

// What a job holds as its folder when that was refused: nothing is looked
// at through it, so its slots all look free and none is deleted.
constexpr intptr_t REFUSED_FOLDER = -2;

#endif  // QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_
