#ifndef QUOLT_BACKUP_PATH_BUFFER_H_
#define QUOLT_BACKUP_PATH_BUFFER_H_

// Every path, name, extension and switch value lives in a buffer of this
// size: at most 259 characters and the terminator.
constexpr int PATH_BUF_SIZE = 260;

// Room for any path formed from path buffers (at most four of them, with a
// number, separators and dots), so that one too long for a path buffer can
// still be shown whole.
constexpr int WIDE_PATH_BUF_SIZE = 4 * PATH_BUF_SIZE + 16;

// True when text fits a path buffer.
bool fits_path_buffer(const char* text);

// Copies text into the path buffer out. Returns false, leaving out empty,
// when it does not fit.
bool copy_path(char* out, const char* text);

// Formats into the path buffer out. When the result does not fit, leaves
// out empty, writes the whole path into whole (WIDE_PATH_BUF_SIZE bytes),
// to be shown whole, and returns false: a cut path would name another
// file.
bool form_path(char* out, char* whole, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif  // QUOLT_BACKUP_PATH_BUFFER_H_
