#ifndef QUOLT_BACKUP_PATH_RULES_H_
#define QUOLT_BACKUP_PATH_RULES_H_

#include <cstddef>

// How a printed name shows the bytes that no terminal may be sent as they
// are: those below 0x20, 0x7f, and the C1 controls (U+0080 to U+009F) in
// UTF-8 where paths are in UTF-8.
enum class escape_style {
  // "\n", "\t", "\r", else "\ooo" (three octal digits), and a backslash
  // as "\\": where the backslash is a byte of a name like any other, so
  // that every printed name reads back as one file. A byte of 0x80 to
  // 0x9f outside well-formed UTF-8 is a C1 control too, and escaped.
  backslash,
  // "<ooo>", which no name may hold where the backslash is the separator.
  // Bytes above 0x7f outside UTF-8 are characters of the code page.
  angle_brackets,
};

// How the platform writes paths, given by its disk. Taking a path apart
// knows both "/" and "\" everywhere; what differs is below.
struct path_rules {
  // Written where a per-file folder is joined into a path.
  char folder_separator;
  // Whether a leading "C:" names a drive, and so belongs to the folder part.
  bool drive_letters;
  // True when c begins a two-byte character in the code page paths are
  // written in: the byte after it is never a separator, even where it has
  // the value of "\".
  bool (*is_lead_byte)(unsigned char c);
  // True when the a_length bytes at a and the b_length bytes at b are one
  // name to the file system: byte for byte, or as it folds case.
  bool (*same_name)(const char* a, size_t a_length, const char* b,
                    size_t b_length);
  // Whether the file system opens a path's last part without its trailing
  // spaces and dots.
  bool trims_name_ends;
  // Whether paths are written in UTF-8, where two bytes may spell a C1
  // control (U+0080 to U+009F); in another code page they may be two
  // characters of its own.
  bool names_in_utf8;
  // How names are escaped where they are printed.
  escape_style name_escapes;
};

// The length of the first length bytes of name without the spaces and dots
// at their end, where the rules drop them; else length.
size_t opened_length(const path_rules& rules, const char* name, size_t length);

// False when name, as a folder's last part, names no folder of its own but
// the one it lies in or the one above: "", "." and "..", and where the
// rules drop trailing spaces and dots, every name they leave empty.
bool names_a_folder_of_its_own(const path_rules& rules, const char* name);

// Byte for byte: a same_name for file systems that fold nothing.
bool same_bytes(const char* a, size_t a_length, const char* b, size_t b_length);

// The length of the folder part of path: up to and including its last
// separator, or else its drive where the rules have drives.
size_t folder_part_length(const path_rules& rules, const char* path);

// Writes into out, which holds size bytes, the folder part of path and
// name after it. False, with out empty, when they do not fit.
bool folder_part_with(const path_rules& rules, const char* path,
                      const char* name, char* out, size_t size);

// Where the last dot of path stands after its folder part, or null.
const char* last_dot_in_name(const path_rules& rules, const char* path);

#endif  // QUOLT_BACKUP_PATH_RULES_H_
