#include "platform/win32/win32_turn.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_copy.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_interruptions.h"

namespace {

// At most seconds and what is left of the run's wait; a request to stop
// ends it at once.
turn_result wait_for(HANDLE mutex, int seconds, DWORD& wait_left_ms) {
  DWORD asked = static_cast<DWORD>(seconds) * 1000;
  bool all_left = asked >= wait_left_ms;
  HANDLE ends[] = {mutex, interruption_event()};
  DWORD count = ends[1] != nullptr ? 2 : 1;
  ULONGLONG start = GetTickCount64();
  DWORD waited = WaitForMultipleObjects(count, ends, FALSE,
                                        all_left ? wait_left_ms : asked);
  ULONGLONG spent = GetTickCount64() - start;
  wait_left_ms =
      spent < wait_left_ms ? wait_left_ms - static_cast<DWORD>(spent) : 0;
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0) {
    return turn_result::taken;
  }
  if (waited == WAIT_OBJECT_0 + 1) {
    return turn_result::interrupted;
  }
  if (waited == WAIT_TIMEOUT) {
    return all_left ? turn_result::timed_out : turn_result::busy;
  }
  return turn_result::refused;
}

constexpr DWORD WAITER_RIGHTS = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// Made on the stack, so that nothing is allocated for it.
struct turn_security {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) unsigned char acl[256];
  alignas(DWORD) unsigned char users[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) unsigned char system[SECURITY_MAX_SID_SIZE];
};

// Signed-in users may wait and let go; the system may do anything; the
// default, the maker's session alone, would refuse every other user.
bool make_turn_security(turn_security& s) {
  DWORD users_size = sizeof s.users;
  DWORD system_size = sizeof s.system;
  auto* acl = reinterpret_cast<ACL*>(s.acl);
  if (!CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, s.users,
                          &users_size) ||
      !CreateWellKnownSid(WinLocalSystemSid, nullptr, s.system, &system_size) ||
      !InitializeAcl(acl, sizeof s.acl, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, WAITER_RIGHTS, s.users) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, s.system) ||
      !InitializeSecurityDescriptor(&s.descriptor,
                                    SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&s.descriptor, TRUE, acl, FALSE)) {
    return false;
  }
  s.attributes = {sizeof s.attributes, &s.descriptor, FALSE};
  return true;
}

}  // namespace

HANDLE open_turn_mutex(const char* name) {
  turn_security security;
  if (!make_turn_security(security)) {
    return nullptr;
  }
  return CreateMutexExA(&security.attributes, name, 0, WAITER_RIGHTS);
}

// Global: runs of every session and user that share a folder take turns.
bool turn_name(const folder_identity& folder, char* name, size_t size) {
  if (!folder.known) {
    return false;
  }
  int length = snprintf(name, size, "Global\\quolt-turn-%016llx-%016llx%016llx",
                        static_cast<unsigned long long>(folder.volume),
                        static_cast<unsigned long long>(folder.index_high),
                        static_cast<unsigned long long>(folder.index));
  return length > 0 && static_cast<size_t>(length) < size;
}

// A folder that is not there has no turn to take: the copy says what
// became of it.
turn_result win32_folder::take_turn(int seconds) {
  end_turn();
  char name[96];
  if (!turn_name(identity_, name, sizeof name)) {
    HANDLE folder = open_folder_of(destination_);
    if (folder == INVALID_HANDLE_VALUE) {
      return turn_result::unsupported;
    }
    CloseHandle(folder);
    return turn_result::refused;
  }
  HANDLE mutex = open_turn_mutex(name);
  if (mutex == nullptr) {
    return turn_result::refused;
  }
  turn_result turn = wait_for(mutex, seconds, run_.wait_left_ms);
  if (turn == turn_result::taken) {
    turn_ = mutex;
  } else {
    CloseHandle(mutex);
  }
  return turn;
}

void win32_folder::end_turn() {
  if (turn_ != nullptr) {
    ReleaseMutex(turn_);
    CloseHandle(turn_);
    turn_ = nullptr;
  }
}

// Where the path leads to another folder now, or to none, the turn is let
// go of and the new identity taken; false all the same, for a folder
// alone too: nothing of the new folder was looked at in its turn. The
// cause is the open of the path's folder: its error, or the folder it
// opened being no longer this one.
bool win32_folder::follow(const char* to) {
  folder_identity now;
  if (!identity_.known) {
    return true;
  }
  if (!identify_folder_of(to, now)) {
    failed(static_cast<long>(GetLastError()), "CreateFileA");
  } else if (same_folder(now, identity_)) {
    return true;
  } else {
    failed(ERROR_FILE_INVALID, "CreateFileA");
  }
  end_turn();
  identity_ = now;
  return false;
}

// The temporary file, left in the folder that was moved away, is given
// up: the copy fails before anything is deleted.
bool win32_copy::confirm_folder(const char* to) {
  if (folder_->follow(to)) {
    return true;
  }
  error_ = folder_->error();
  if (temp_ != INVALID_HANDLE_VALUE) {
    CloseHandle(temp_);
    temp_ = INVALID_HANDLE_VALUE;
  }
  // The name now leads into the new folder, where the file is not.
  temp_name_[0] = '\0';
  return false;
}
