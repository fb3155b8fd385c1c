#include "platform/win32/win32_path_rules.h"

#include <windows.h>

namespace {

bool lead_byte_in_code_page(unsigned char c) {
  return c >= 0x80 && IsDBCSLeadByteEx(CP_ACP, c);
}

const path_rules WIN32_RULES = {'\\', true, lead_byte_in_code_page, true};

}  // namespace

const path_rules& win32_path_rules() {
  return WIN32_RULES;
}
