#ifndef QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_
#define QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "backup/folder_identity.h"

// Opens a folder part by part, so that a symbolic link anywhere in its path
// is followed only where the kernel's rule for shared folders would follow
// it, whatever that rule is set to: the link is the user's own, or the
// owner's of the folder it stands in, or nobody else may write in that
// folder. Links that the link leads through are held to the same rule.
// The folder reached is held to the same rule as a link in its place,
// but that one root made is used too. Otherwise -1, with errno ELOOP: a
// link planted, or a folder made, by another user never sends the run's
// writes elsewhere. On -1, failed_call names the system call that failed,
// or whose open a refusal stands for.
int open_checked_folder(const char* folder, const char*& failed_call);

// The same for a folder path relative to the folder at (or AT_FDCWD).
int open_checked_folder_at(int at, const char* folder,
                           const char*& failed_call);

// The same for the folder that the slot path to lies in, by the part of to
// before its last "/".
int open_slot_folder(const char* to, const char*& failed_call);

// The same for the folder that path lies in, from the folder at.
int open_folder_of_at(int at, const char* path, const char*& failed_call);

// Makes the folder at path (a trailing "/" allowed) in its parent, opened
// as above, and puts the new name on disk. False only when the folder was
// made but its name could not be flushed.
bool make_checked_folder(const char* path);

// The kernel's rule for links in shared folders, whatever it is set to:
// the link is the run's user's own, or the folder's owner's, or nobody
// else may write in the folder.
bool link_may_be_followed(const struct stat& link, const struct stat& folder);

// Reads into text, which holds size bytes, what the link at name in folder
// holds, where the rule above lets it be followed. The link is looked at
// and read through one descriptor of its own, never looked up again: a
// link swapped in meanwhile is never the one read. Otherwise false, with
// errno ENOTDIR where name is no link, ELOOP where it may not be followed
// or its text does not fit, and the call that failed in failed_call.
bool read_followable_link(int folder, const char* name, char* text, size_t size,
                          const char*& failed_call);

folder_identity identity_of(const struct stat& folder);

// Whether the folder is in /proc, whose links lead to objects that their
// texts only describe.
bool on_proc(int folder);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_SLOT_FOLDER_H_
