/*
 * Makes and recognises temporary names whose second half is computed from the first.
 * write_temp_name and is_temp_name share check_value and write_hex, so a change to either
 * function's result leaves names already on disk unrecognised.
 */
#include "backup/temp_name.h"

#include <cstring>

namespace {

const char HEX[] = "0123456789abcdef";

// FNV-1a over the random digits, seeded with a text of this program's own,
// so that the check is no common hash of the name.
uint64_t check_value(const char* digits, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const char* seed = "quolt temporary copy"; *seed != '\0'; ++seed) {
    mix(static_cast<unsigned char>(*seed));
  }
  mix(static_cast<unsigned char>(count));
  for (size_t i = 0; i < count; ++i) {
    mix(static_cast<unsigned char>(digits[i]));
  }
  return hash;
}

// The low count digits of value.
void write_hex(char* out, size_t count, uint64_t value) {
  for (size_t i = 0; i < count; ++i) {
    // Filled from the right, as the lowest four bits come out first: 0x1a2b with a count of 2
    // gives "2b".
    out[count - 1 - i] = HEX[value & 15];
    value >>= 4;
  }
}

}  // namespace

void write_temp_name(char* out, const char* prefix, size_t digits,
                     uint64_t random) {
  size_t prefix_length = strlen(prefix);
  memcpy(out, prefix, prefix_length);
  char* random_digits = out + prefix_length;
  size_t half = digits / 2;
  // With 8 digits, half is 4: the low 16 bits of random, then the low 16 bits of their check
  // value.
  write_hex(random_digits, half, random);
  write_hex(random_digits + half, half, check_value(random_digits, half));
  random_digits[2 * half] = '\0';
}

bool is_temp_name(const char* name, const char* prefix, size_t digits_made) {
  size_t prefix_length = strlen(prefix);
  if (strncmp(name, prefix, prefix_length) != 0) {
    return false;
  }
  const char* digits = name + prefix_length;
  size_t count = strspn(digits, HEX);
  // Any character outside HEX, upper-case letters included, ends the count early and is refused
  // here. The upper bound must hold before write_hex fills expected.
  if (digits[count] != '\0' || count != digits_made || count % 2 != 0 ||
      count < MIN_TEMP_DIGITS || count > MAX_TEMP_DIGITS) {
    return false;
  }
  char expected[MAX_TEMP_DIGITS / 2];
  write_hex(expected, count / 2, check_value(digits, count / 2));
  return memcmp(expected, digits + count / 2, count / 2) == 0;
}
