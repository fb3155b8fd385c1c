// The system's words for an error, in the language of its messages.
#include <windows.h>

#include <cstring>

#include "platform/platform_disk.h"

bool system_disk::describe_error(long error, char* words, size_t size) {
  // One line: the message's own line breaks become spaces, and the break
  // at its end is dropped.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                nullptr, static_cast<DWORD>(error), 0, words,
                                static_cast<DWORD>(size), nullptr);
  if (length == 0 || length >= size) {
    return false;
  }
  while (length > 0 && (words[length - 1] == ' ' || words[length - 1] == '\r' ||
                        words[length - 1] == '\n')) {
    --length;
  }
  words[length] = '\0';
  return length > 0;
}

long system_disk::error_of(own_failure failure) {
  switch (failure) {
    case own_failure::path_too_long:
      return ERROR_FILENAME_EXCED_RANGE;
    case own_failure::turn_timed_out:
      return WAIT_TIMEOUT;
    case own_failure::turn_refused:
    case own_failure::slot_is_folder:
      // What Windows answers a move over a folder, too.
      return ERROR_ACCESS_DENIED;
    case own_failure::no_name:
      return ERROR_INVALID_NAME;
    case own_failure::no_descriptors:
      return ERROR_TOO_MANY_OPEN_FILES;
    case own_failure::folder_changed:
      // The folder opened is no longer the one its path leads to.
      return ERROR_FILE_INVALID;
  }
  return ERROR_INVALID_PARAMETER;
}
