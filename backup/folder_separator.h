#ifndef QUOLT_BACKUP_FOLDER_SEPARATOR_H_
#define QUOLT_BACKUP_FOLDER_SEPARATOR_H_

// Written where a per-file folder is joined into a path. On POSIX a
// backslash is an ordinary file-name character, so it would not make a
// folder.
#ifdef _WIN32
#define FOLDER_SEPARATOR "\\"
#else
#define FOLDER_SEPARATOR "/"
#endif

#endif  // QUOLT_BACKUP_FOLDER_SEPARATOR_H_
