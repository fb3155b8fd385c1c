#ifndef QUOLT_BACKUP_FOLDER_IDENTITY_H_
#define QUOLT_BACKUP_FOLDER_IDENTITY_H_

#include <cstdint>

// What a folder is, whatever path spelled it: the volume it is on and its
// number there. Two paths name one folder exactly when these are equal.
struct folder_identity {
  uint64_t volume = 0;
  uint64_t index_high = 0;
  uint64_t index = 0;
  // False when the folder could not be looked at: then it is the same as
  // no other.
  bool known = false;
};

inline bool same_folder(const folder_identity& a, const folder_identity& b) {
  return a.known && b.known && a.volume == b.volume &&
         a.index_high == b.index_high && a.index == b.index;
}

// Where a path leads, as the batch needs it before anything is read.
struct path_place {
  // The folder the path's last part lies in.
  folder_identity folder;
  // The last part is a symbolic link (or another kind of redirection): the
  // file it reaches may have any name in any folder.
  bool redirected = false;
  // No file of a known size (a pipe, a device): reading it may take any
  // time.
  bool streams = false;
};

#endif  // QUOLT_BACKUP_FOLDER_IDENTITY_H_
