/*
 * Builds slot paths in two steps: begin_slot_paths lays the fixed front part into slots.formed,
 * then each format_slot_path call overwrites what follows it. The first must run before the
 * second, which may then take slot numbers in any order.
 */
#include "backup/slot_path_former.h"

#include <cstring>

namespace {

size_t append(char* out, const char* text) {
  size_t length = strlen(text);
  memcpy(out, text, length);
  return length;
}

// n in decimal, zero-padded to at least four digits, never cut.
size_t write_slot_number(char* out, int n) {
  char digits[16];
  size_t count = 0;
  unsigned value = static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < 4) {
    digits[count++] = '0';
  }
  // The digits were gathered lowest first, so they are copied out in reverse: 42 is held as 2, 4,
  // 0, 0 and written as 0042.
  for (size_t i = 0; i < count; ++i) {
    out[i] = digits[count - 1 - i];
  }
  return count;
}

}  // namespace

void begin_slot_paths(slot_path_former& slots, const run_settings& settings,
                      const backup_target& target, const path_rules& rules) {
  char* out = slots.formed;
  out += append(out, target.source_dir);
  out += append(out, target.source_name);
  if (settings.dir_per_file) {
    *out++ = rules.folder_separator;
    out += append(out, target.source_name);
  }
  slots.prefix_length = static_cast<size_t>(out - slots.formed);
  // Only the pointer is kept, so target must outlive slots and its copies.
  slots.ext = target.backup_ext;
}

bool format_slot_path(slot_path_former& slots, int n, char* slot_path) {
  char* out = slots.formed + slots.prefix_length;
  out += write_slot_number(out, n);
  *out++ = '.';
  out += append(out, slots.ext);
  *out = '\0';
  size_t length = static_cast<size_t>(out - slots.formed);
  if (length >= PATH_BUF_SIZE) {
    slot_path[0] = '\0';
    return false;
  }
  memcpy(slot_path, slots.formed, length + 1);
  return true;
}
