#include "backup/lead_bytes.h"

// Paths are bytes on POSIX: no byte is ever part of another character.
bool is_lead_byte(unsigned char) {
  return false;
}
