#ifndef QUOLT_BACKUP_LEAD_BYTES_H_
#define QUOLT_BACKUP_LEAD_BYTES_H_

// True when c begins a two-byte character in the code page paths are
// written in; the byte after it is never a separator, even where it has the
// value of "\". Always false on single-byte code pages and on POSIX.
bool is_lead_byte(unsigned char c);

#endif  // QUOLT_BACKUP_LEAD_BYTES_H_
