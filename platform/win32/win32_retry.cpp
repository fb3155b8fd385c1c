/*
 * Sorts the errors that retry_while_held tries again from those it returns at once.
 */
#include "platform/win32/win32_retry.h"

bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}
