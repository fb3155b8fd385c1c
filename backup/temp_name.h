#ifndef QUOLT_BACKUP_TEMP_NAME_H_
#define QUOLT_BACKUP_TEMP_NAME_H_

#include <cstddef>
#include <cstdint>

// A temporary file is named a prefix and lower-case hex digits: random ones,
// then as many again holding a check value of them. A user's file of a
// similar name almost never carries the right check, and the name is whole
// from the moment the file exists, so a killed run's leftover is known.
constexpr size_t MIN_TEMP_DIGITS = 4;
constexpr size_t MAX_TEMP_DIGITS = 16;

// Writes prefix and digits hex digits (an even count from MIN_TEMP_DIGITS
// to MAX_TEMP_DIGITS) into out, the random half taken from random.
void write_temp_name(char* out, const char* prefix, size_t digits,
                     uint64_t random);

// True for a name write_temp_name gives with this prefix and this many
// digits.
bool is_temp_name(const char* name, const char* prefix, size_t digits);

#endif  // QUOLT_BACKUP_TEMP_NAME_H_
