#include "platform/win32/win32_turn.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "backup/turn_wait.h"
#include "platform/win32/win32_path_rules.h"

namespace {

// A mutex name holds no backslash and is shorter than a path may be, so
// the folded path goes in as a hash; two folders that share one only take
// turns they need not.
bool turn_name(const char* to, char* name, size_t size) {
  char folder[MAX_PATH];
  size_t length = folder_part_length(win32_path_rules(), to);
  memcpy(folder, to, length);
  memcpy(folder + length, ".", 2);
  char full[MAX_PATH];
  DWORD full_length = GetFullPathNameA(folder, sizeof full, full, nullptr);
  if (full_length == 0 || full_length >= sizeof full) {
    return false;
  }
  CharUpperBuffA(full, full_length);
  uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < full_length; ++i) {
    hash ^= static_cast<unsigned char>(full[i]);
    hash *= 1099511628211ull;
  }
  snprintf(name, size, "Global\\quolt-turn-%08lx%08lx",
           static_cast<unsigned long>(hash >> 32),
           static_cast<unsigned long>(hash & 0xffffffffu));
  return true;
}

// What is left of the run's wait for turns, spent by every folder alike;
// once it is spent, a busy folder is tried once.
DWORD& wait_left_ms() {
  static DWORD left = static_cast<DWORD>(turn_wait_seconds()) * 1000;
  return left;
}

}  // namespace

turn_result take_win32_turn(copy_job& job) {
  char name[64];
  if (!turn_name(job.target_name, name, sizeof name)) {
    return turn_result::unsupported;
  }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) {
    return turn_result::unsupported;
  }
  ULONGLONG start = GetTickCount64();
  DWORD waited = WaitForSingleObject(mutex, wait_left_ms());
  ULONGLONG spent = GetTickCount64() - start;
  wait_left_ms() =
      spent < wait_left_ms() ? wait_left_ms() - static_cast<DWORD>(spent) : 0;
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    job.turn = reinterpret_cast<intptr_t>(mutex);
    return turn_result::taken;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? turn_result::timed_out
                                : turn_result::unsupported;
}

void end_win32_turn(copy_job& job) {
  if (job.turn >= 0) {
    HANDLE mutex = reinterpret_cast<HANDLE>(job.turn);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    job.turn = -1;
  }
}
