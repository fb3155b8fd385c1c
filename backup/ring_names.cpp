#include "backup/ring_names.h"

#include <cstring>

namespace {

bool whole_names_alike(const path_rules& rules, const char* a, const char* b) {
  size_t length = strlen(a);
  return strlen(b) == length && names_alike(rules, a, b, length);
}

size_t count_digits(const char* text) {
  return strspn(text, "0123456789");
}

// The smallest slot number with this many digits.
long smallest_with_digits(size_t digits) {
  long n = 1;
  for (size_t i = 1; i < digits && n <= 1000000000L; ++i) {
    n *= 10;
  }
  return n;
}

}  // namespace

bool is_slot_name(const path_rules& rules, const char* name,
                  const char* ring_name, const char* ext) {
  size_t length = strlen(ring_name);
  if (!names_alike(rules, name, ring_name, length)) {
    return false;
  }
  const char* rest = name + length;
  size_t digits = count_digits(rest);
  return digits >= 4 && rest[digits] == '.' &&
         whole_names_alike(rules, rest + digits + 1, ext);
}

// One name is the other and a rest R. The slots meet where the shorter
// name's number, a dot and its extension read as R, the longer name's
// number, a dot and its extension.
bool rings_may_meet(const path_rules& rules, const char* name_a,
                    const char* ext_a, const char* name_b, const char* ext_b,
                    int max) {
  if (strlen(name_a) > strlen(name_b)) {
    return rings_may_meet(rules, name_b, ext_b, name_a, ext_a, max);
  }
  size_t length = strlen(name_a);
  if (!names_alike(rules, name_a, name_b, length)) {
    return false;
  }
  const char* rest = name_b + length;
  size_t digits = count_digits(rest);
  if (rest[digits] == '\0') {
    // Numbers end at the dot, so the shorter ring's number is R and the
    // longer one's; that number has no leading zero past four digits.
    bool reachable =
        digits == 0 || (rest[0] != '0' && smallest_with_digits(digits + 4) <=
                                              static_cast<long>(max));
    return reachable && whole_names_alike(rules, ext_a, ext_b);
  }
  // R holds the shorter ring's whole number and its dot; the extensions
  // may then meet in many ways, so the rings are taken to.
  return digits >= 4 && rest[digits] == '.';
}
