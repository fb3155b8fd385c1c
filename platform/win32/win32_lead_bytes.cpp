#include <windows.h>

#include "backup/lead_bytes.h"

// Paths are in the active code page, which is double-byte on Japanese,
// Chinese and Korean systems.
bool is_lead_byte(unsigned char c) {
  return c >= 0x80 && IsDBCSLeadByteEx(CP_ACP, c);
}
