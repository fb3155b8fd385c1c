#include "backup/ring_names.h"

#include <cstdio>
#include <cstring>

#include "backup/path_buffer.h"

namespace {

constexpr size_t NO_MATCH = static_cast<size_t>(-1);

size_t count_digits(const char* text, size_t length) {
  size_t digits = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  return digits;
}

// The smallest slot number with this many digits.
long smallest_with_digits(size_t digits) {
  long n = 1;
  for (size_t i = 1; i < digits && n <= 1000000000L; ++i) {
    n *= 10;
  }
  return n;
}

bool all_ascii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// How many bytes at the start of text name prefix, or NO_MATCH. Where case
// is folded, a letter beyond ASCII and its other case need not take as
// many bytes.
size_t prefix_naming(const path_rules& rules, const char* text, size_t length,
                     const char* prefix) {
  size_t prefix_length = strlen(prefix);
  if (prefix_length <= length &&
      rules.same_name(text, prefix_length, prefix, prefix_length)) {
    return prefix_length;
  }
  if (all_ascii(text, length) && all_ascii(prefix, prefix_length)) {
    return NO_MATCH;
  }
  for (size_t k = 0; k <= length; ++k) {
    if (k != prefix_length && rules.same_name(text, k, prefix, prefix_length)) {
      return k;
    }
  }
  return NO_MATCH;
}

// What follows the number in a slot's name as the file system opens it:
// the dot and the extension, less the spaces and dots it drops at the end.
struct slot_end {
  char text[PATH_BUF_SIZE + 1];
  size_t length;
};

slot_end end_of_slots(const path_rules& rules, const char* ext) {
  slot_end end;
  int written = snprintf(end.text, sizeof end.text, ".%s", ext);
  size_t length = written > 0 ? static_cast<size_t>(written) : 0;
  end.length =
      opened_length(rules, end.text, length < sizeof end.text ? length : 0);
  return end;
}

bool same_slot_ends(const path_rules& rules, const char* ext_a,
                    const char* ext_b) {
  slot_end a = end_of_slots(rules, ext_a);
  slot_end b = end_of_slots(rules, ext_b);
  return rules.same_name(a.text, a.length, b.text, b.length);
}

// The rings meet where long_name is short_name and a rest R, and the
// shorter name's number and end read as R, the longer name's number and
// end.
bool longer_name_meets(const path_rules& rules, const char* short_name,
                       const char* short_ext, const char* long_name,
                       const char* long_ext, int max) {
  size_t long_length = strlen(long_name);
  size_t at = prefix_naming(rules, long_name, long_length, short_name);
  if (at == NO_MATCH) {
    return false;
  }
  const char* rest = long_name + at;
  size_t rest_length = long_length - at;
  size_t digits = count_digits(rest, rest_length);
  if (digits == rest_length) {
    // Numbers end at the dot, so the shorter ring's number is R and the
    // longer one's; that number has no leading zero past four digits.
    bool reachable =
        digits == 0 || (rest[0] != '0' && smallest_with_digits(digits + 4) <=
                                              static_cast<long>(max));
    return reachable && same_slot_ends(rules, short_ext, long_ext);
  }
  // R holds the shorter ring's whole number and its dot; the extensions
  // may then meet in many ways, so the rings are taken to.
  return digits >= 4 && rest[digits] == '.';
}

}  // namespace

bool is_slot_name(const path_rules& rules, const char* name,
                  const char* ring_name, const char* ext) {
  size_t length = opened_length(rules, name, strlen(name));
  size_t at = prefix_naming(rules, name, length, ring_name);
  if (at == NO_MATCH) {
    return false;
  }
  size_t digits = count_digits(name + at, length - at);
  slot_end end = end_of_slots(rules, ext);
  return digits >= 4 &&
         rules.same_name(name + at + digits, length - at - digits, end.text,
                         end.length);
}

bool rings_may_meet(const path_rules& rules, const char* name_a,
                    const char* ext_a, const char* name_b, const char* ext_b,
                    int max) {
  return longer_name_meets(rules, name_a, ext_a, name_b, ext_b, max) ||
         longer_name_meets(rules, name_b, ext_b, name_a, ext_a, max);
}
