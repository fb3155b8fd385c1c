#ifndef QUOLT_TESTS_WINDOWS_SHAPED_RULES_H_
#define QUOLT_TESTS_WINDOWS_SHAPED_RULES_H_

#include <cstddef>

#include "backup/path_rules.h"

// Path rules shaped as Windows' are, on every platform, so that the
// engine's way with them is tested without Wine: a leading drive, "\"
// written, trailing spaces and dots dropped, ASCII's case folded. No code
// page splits characters here; the real rules' own cases run under Wine.
inline bool no_lead_bytes_here(unsigned char) {
  return false;
}

inline bool same_folding_ascii(const char* a, size_t a_length, const char* b,
                               size_t b_length) {
  if (a_length != b_length) {
    return false;
  }
  for (size_t i = 0; i < a_length; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) {
      return false;
    }
  }
  return true;
}

inline const path_rules& windows_shaped_rules() {
  static const path_rules rules = {
      '\\', true, no_lead_bytes_here,          same_folding_ascii,
      true, true, escape_style::angle_brackets};
  return rules;
}

#endif  // QUOLT_TESTS_WINDOWS_SHAPED_RULES_H_
