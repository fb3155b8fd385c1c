// The steps of one copy on Windows. The temporary file is held open from
// its creation until it is moved into place, so no clean-up of another run
// can take it; a read-only file at the destination is replaced all the
// same, and a device or a pipe at a named destination is written into.
#include "platform/win32/win32_copy.h"

#include <windows.h>

#include <cstring>

#include "backup/backup_batch.h"
#include "platform/platform_disk.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_interruptions.h"
#include "platform/win32/win32_path_rules.h"
#include "platform/win32/win32_retry.h"
#include "platform/win32/win32_temp_name.h"
#include "platform/win32/win32_turn.h"

namespace {

constexpr int NAME_ATTEMPTS = 64;
constexpr DWORD BUFFER_SIZE = 256 * 1024;
// The attributes a copy takes from its source.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE;

HANDLE handle_of(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Keeps why a step failed: the system's error and the call, for the tests
// and a reader in a debugger.
bool failed_at(copy_job& job, const char* call) {
  job.error = static_cast<long>(GetLastError());
  job.failed_call = call;
  job.error_at_source = false;
  return false;
}

// The same for a call on the source.
bool source_failed_at(copy_job& job, const char* call) {
  failed_at(job, call);
  job.error_at_source = true;
  return false;
}

fill_result fill_failed_at(copy_job& job, const char* call) {
  failed_at(job, call);
  return fill_result::failed;
}

intptr_t held(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1
                                        : reinterpret_cast<intptr_t>(handle);
}

// What tells one version of the source from another: its size and its
// write and change times.
struct source_version {
  LARGE_INTEGER size;
  FILE_BASIC_INFO basic;
};

// The call that failed, or null.
const char* read_version(HANDLE source, source_version& version) {
  if (!GetFileSizeEx(source, &version.size)) {
    return "GetFileSizeEx";
  }
  return GetFileInformationByHandleEx(source, FileBasicInfo, &version.basic,
                                      sizeof version.basic)
             ? nullptr
             : "GetFileInformationByHandleEx";
}

bool same_version(const source_version& a, const source_version& b) {
  return a.size.QuadPart == b.size.QuadPart &&
         a.basic.LastWriteTime.QuadPart == b.basic.LastWriteTime.QuadPart &&
         a.basic.ChangeTime.QuadPart == b.basic.ChangeTime.QuadPart;
}

// The end of a file, and a pipe's end: its writer let go, or its server
// disconnected it once the data was read.
bool is_end(DWORD error) {
  return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

// Waits for a request pending on handle, or for a stop request, which
// cancels it alone and waits until the system lets go of its buffer.
bool wait_or_cancel(HANDLE handle, OVERLAPPED& request, HANDLE done) {
  HANDLE ends[] = {done, interruption_event()};
  DWORD count = ends[1] != nullptr ? 2 : 1;
  if (WaitForMultipleObjects(count, ends, FALSE, INFINITE) == WAIT_OBJECT_0) {
    return true;
  }
  DWORD ignored = 0;
  CancelIoEx(handle, &request);
  GetOverlappedResult(handle, &request, &ignored, TRUE);
  // The request may have ended on its own meanwhile; it was stopped all
  // the same.
  SetLastError(ERROR_OPERATION_ABORTED);
  return false;
}

OVERLAPPED request_at(ULONGLONG offset, HANDLE done) {
  OVERLAPPED request = {};
  request.Offset = static_cast<DWORD>(offset);
  request.OffsetHigh = static_cast<DWORD>(offset >> 32);
  request.hEvent = done;
  return request;
}

// One overlapped write at offset, which a pipe or a device ignores. A
// pipe whose reader does not read, or a device, may keep a write waiting
// for ever: a stop request ends it as it ends a read.
bool write_some(HANDLE out, const char* buffer, DWORD size, ULONGLONG offset,
                HANDLE done, DWORD& written) {
  OVERLAPPED request = request_at(offset, done);
  written = 0;
  if (!WriteFile(out, buffer, size, nullptr, &request)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (!wait_or_cancel(out, request, done)) {
      return false;
    }
  }
  if (!GetOverlappedResult(out, &request, &written, FALSE)) {
    return false;
  }
  if (written == 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

bool write_all(HANDLE out, const char* buffer, DWORD size, ULONGLONG offset,
               HANDLE done) {
  for (DWORD at = 0; at < size;) {
    DWORD written = 0;
    if (!write_some(out, buffer + at, size - at, offset + at, done, written)) {
      return false;
    }
    at += written;
  }
  return true;
}

// One overlapped read, at offset where the source has offsets. A read of
// a pipe or a device may wait for ever: a stop request ends it.
bool read_some(HANDLE in, char* buffer, ULONGLONG offset, HANDLE done,
               DWORD& got) {
  OVERLAPPED request = request_at(offset, done);
  got = 0;
  if (!ReadFile(in, buffer, BUFFER_SIZE, nullptr, &request)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      return is_end(error);
    }
    if (!wait_or_cancel(in, request, done)) {
      return false;
    }
  }
  if (GetOverlappedResult(in, &request, &got, FALSE)) {
    return true;
  }
  got = 0;
  return is_end(GetLastError());
}

// The buffer is the caller's own, on its stack, so that no two threads
// ever share one. A source with no offsets (a pipe, a device) is read as
// it comes. Returns the call that failed, or null once the source's end
// is written; a stop request is a read that was stopped.
const char* copy_data(HANDLE in, HANDLE out) {
  char buffer[BUFFER_SIZE];
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) {
    return "CreateEventA";
  }
  const bool seeks = GetFileType(in) == FILE_TYPE_DISK;
  ULONGLONG offset = 0;
  const char* failed = nullptr;
  for (;;) {
    DWORD got = 0;
    if (win32_interrupted()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      failed = "ReadFile";
      break;
    }
    if (!read_some(in, buffer, seeks ? offset : 0, done, got)) {
      failed = "ReadFile";
      break;
    }
    if (got == 0) {
      break;
    }
    if (!write_all(out, buffer, got, offset, done)) {
      failed = "WriteFile";
      break;
    }
    offset += got;
  }
  DWORD error = GetLastError();
  CloseHandle(done);
  SetLastError(error);
  return failed;
}

// A device such as NUL, or a pipe, at the destination is the user's choice
// of sink: there is nothing to replace, so it is written into. It is
// opened once, here: a pipe takes one client for each connection.
HANDLE open_sink(const char* path) {
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return handle;
  }
  DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// A new file, never one that was there: nothing else is written over.
// Delete sharing lets it be moved while this run holds it. A name that
// does not fit beside the destination is the path too long for its open.
bool create_temp_file(copy_job& job, known_folder_path& known) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    if (!make_temp_name(job.own.target_name, job.own.temp_name,
                        sizeof job.own.temp_name, known)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    HANDLE file = CreateFileA(job.own.temp_name, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      job.own.temp = held(file);
      return true;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  job.own.temp_name[0] = '\0';
  return failed_at(job, "CreateFileA");
}

void discard_temp_file(copy_job& job) {
  if (job.own.temp >= 0) {
    CloseHandle(handle_of(job.own.temp));
    job.own.temp = -1;
  }
  if (job.own.temp_name[0] != '\0') {
    DeleteFileA(job.own.temp_name);
    job.own.temp_name[0] = '\0';
  }
}

// What went down a pipe or into a device cannot be taken back, so a copy
// from a file that changed meanwhile fails, not made again: the sink
// cannot be sought back to its start, which is the system's answer to a
// seek on it.
bool copy_in_place(copy_job& job, HANDLE source, HANDLE out) {
  const char* failed = nullptr;
  if (GetFileType(source) != FILE_TYPE_DISK) {
    failed = copy_data(source, out);
    return failed == nullptr || failed_at(job, failed);
  }
  source_version before;
  source_version after;
  if ((failed = read_version(source, before)) != nullptr) {
    return source_failed_at(job, failed);
  }
  if ((failed = copy_data(source, out)) != nullptr) {
    return failed_at(job, failed);
  }
  if ((failed = read_version(source, after)) != nullptr) {
    return source_failed_at(job, failed);
  }
  if (!same_version(before, after)) {
    SetLastError(ERROR_SEEK_ON_DEVICE);
    return failed_at(job, "SetFilePointerEx");
  }
  return true;
}

fill_result fill_in_place(copy_job& job) {
  HANDLE out = handle_of(job.own.temp);
  job.own.temp = -1;
  bool copied = copy_in_place(job, handle_of(job.own.source), out);
  if (!CloseHandle(out) && copied) {
    copied = failed_at(job, "CloseHandle");
  }
  return copied ? fill_result::whole : fill_result::failed;
}

// The source's times now, its attributes once the copy is a slot: a
// read-only temporary file could not be moved over a slot, and a plain one
// is what the clean-up knows for a leftover.
bool give_source_times(HANDLE temp, const source_version& source) {
  FILETIME created = {source.basic.CreationTime.LowPart,
                      static_cast<DWORD>(source.basic.CreationTime.HighPart)};
  FILETIME accessed = {
      source.basic.LastAccessTime.LowPart,
      static_cast<DWORD>(source.basic.LastAccessTime.HighPart)};
  FILETIME written = {source.basic.LastWriteTime.LowPart,
                      static_cast<DWORD>(source.basic.LastWriteTime.HighPart)};
  return SetFileTime(temp, &created, &accessed, &written) != 0;
}

// Whether the destination is the source by another name (a hard link, a
// link, another spelling): it is never replaced by a copy of itself.
bool is_the_source(HANDLE source, const char* to) {
  HANDLE existing =
      CreateFileA(to, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool same = same_file(source, existing);
  CloseHandle(existing);
  return same;
}

}  // namespace

DWORD make_replaceable(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesA(
          path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

void restore_attributes(const char* path, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesA(path, attributes);
  }
}

bool system_disk::open_copy(const char* from, const char* to,
                            destination_kind kind, copy_job& job) {
  // The folder is known even when the source cannot be read: its turn is
  // taken by it.
  if (!copy_path(job.own.target_name, to)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return failed_at(job, "CreateFileA");
  }
  DWORD folder_error = ERROR_SUCCESS;
  if (kind == destination_kind::slot &&
      !identify_folder_of(to, job.folder_id)) {
    folder_error = GetLastError();
  }
  // Refused before its open, which would make the stream.
  if (names_a_stream(from) || names_a_stream(to)) {
    SetLastError(ERROR_INVALID_NAME);
    return names_a_stream(from) ? source_failed_at(job, "CreateFileA")
                                : failed_at(job, "CreateFileA");
  }
  HANDLE source = CreateFileA(
      from, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, nullptr);
  job.own.source = held(source);
  if (source == INVALID_HANDLE_VALUE) {
    return source_failed_at(job, "CreateFileA");
  }
  // A folder per file is made once its source is open; the caller makes it
  // and opens the copy again.
  if (folder_error == ERROR_FILE_NOT_FOUND ||
      folder_error == ERROR_PATH_NOT_FOUND) {
    job.folder_missing = true;
    job.error = static_cast<long>(folder_error);
    job.failed_call = "CreateFileA";
    return false;
  }
  // CON, COM2.map and a pipe by any name are what they are, however spelled.
  job.source_streams = GetFileType(source) != FILE_TYPE_DISK;
  if (kind == destination_kind::named) {
    job.own.temp = held(open_sink(to));
    job.in_place = job.own.temp >= 0;
  }
  // Every temporary file here has a name in the folder, and is filled in
  // its turn; but a stream's read may never end, and is had before the
  // turn, as where the file has no name, so that it holds no other run.
  // The file is held open, so no clean-up takes it meanwhile, and goes
  // when the turn is not had.
  job.temp_file_named = kind == destination_kind::slot && !job.source_streams;
  if (kind == destination_kind::slot || job.in_place ||
      !is_the_source(source, to)) {
    return true;
  }
  // The destination's open is refused: the source is never its own copy.
  SetLastError(ERROR_INVALID_PARAMETER);
  return failed_at(job, "CreateFileA");
}

// A pipe or a device is read once, as it comes: it has no version to
// compare and no times to keep.
fill_result fill_from_stream(copy_job& job, known_folder_path& known) {
  if (!create_temp_file(job, known)) {
    return fill_result::failed;
  }
  if (const char* failed =
          copy_data(handle_of(job.own.source), handle_of(job.own.temp))) {
    return fill_failed_at(job, failed);
  }
  CloseHandle(handle_of(job.own.source));
  job.own.source = -1;
  return fill_result::whole;
}

fill_result system_disk::fill_temp_file(copy_job& job) {
  if (job.in_place) {
    return fill_in_place(job);
  }
  HANDLE source = handle_of(job.own.source);
  if (GetFileType(source) != FILE_TYPE_DISK) {
    return fill_from_stream(job, state_.full_path);
  }
  source_version before;
  source_version after;
  if (const char* failed = read_version(source, before)) {
    source_failed_at(job, failed);
    return fill_result::failed;
  }
  if (!create_temp_file(job, state_.full_path)) {
    return fill_result::failed;
  }
  HANDLE temp = handle_of(job.own.temp);
  if (const char* failed = copy_data(source, temp)) {
    return fill_failed_at(job, failed);
  }
  if (const char* failed = read_version(source, after)) {
    return fill_failed_at(job, failed);
  }
  if (!same_version(before, after)) {
    // Read again from its start: each read names its offset.
    discard_temp_file(job);
    return fill_result::torn;
  }
  // As it was before it was read: the same version, its access time not
  // yet moved on by this read.
  if (!give_source_times(temp, before)) {
    return fill_failed_at(job, "SetFileTime");
  }
  // Let go of the source: the copy may be moved over it.
  job.own.source_attributes = after.basic.FileAttributes & KEPT_ATTRIBUTES;
  CloseHandle(source);
  job.own.source = -1;
  return fill_result::whole;
}

// A reported backup must survive a power cut: its data goes to the disk
// before its name does. At once, one after the other.
void system_disk::begin_flushing(copy_job* const* jobs, int count) {
  state_.flushes_done = count < BATCH_COPIES ? count : BATCH_COPIES;
  for (int i = 0; i < state_.flushes_done; ++i) {
    state_.flush_results[i] =
        FlushFileBuffers(handle_of(jobs[i]->own.temp)) != 0 ||
        failed_at(*jobs[i], "FlushFileBuffers");
  }
}

void system_disk::end_flushing(bool* flushed) {
  for (int i = 0; i < state_.flushes_done; ++i) {
    flushed[i] = state_.flush_results[i];
  }
  state_.flushes_done = 0;
}

// A move over a file that anything holds open is refused, this run's own
// sources too: it is found here, before the gap is made, by opening the
// file (a link itself) for deletion with no sharing. A hold of a moment is
// waited out, as the move's would be.
bool system_disk::can_take_copy(copy_job& job, const char* to) {
  DWORD attributes = GetFileAttributesA(to);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  HANDLE existing = INVALID_HANDLE_VALUE;
  if (!retry_while_held([&existing, to] {
        existing = CreateFileA(to, DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return existing != INVALID_HANDLE_VALUE;
      })) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           failed_at(job, "CreateFileA");
  }
  CloseHandle(existing);
  return true;
}

bool system_disk::move_into_place(copy_job& job, const char* to) {
  DWORD kept = make_replaceable(to);
  bool moved = retry_while_held([&job, to] {
    return MoveFileExA(job.own.temp_name, to,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (!moved) {
    failed_at(job, "MoveFileExA");
    restore_attributes(to, kept);
    return false;
  }
  job.own.temp_name[0] = '\0';
  FILE_BASIC_INFO attributes = {};
  attributes.FileAttributes = job.own.source_attributes != 0
                                  ? job.own.source_attributes
                                  : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(handle_of(job.own.temp), FileBasicInfo,
                             &attributes, sizeof attributes);
  return true;
}

// The move is written through; a folder can be flushed only where the
// filesystem lets it be opened for writing, and the outcome is not known
// anywhere else, so the backup counts either way.
bool system_disk::make_durable(copy_job& job) {
  // Only devices are written in place here, and they keep nothing.
  if (job.in_place) {
    return true;
  }
  char folder[MAX_PATH];
  if (!folder_to_open(job.own.target_name, folder, sizeof folder)) {
    return true;
  }
  HANDLE handle =
      CreateFileA(folder, GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(handle);
    CloseHandle(handle);
  }
  return true;
}

void system_disk::close_copy(copy_job& job) {
  end_win32_turn(job);
  discard_temp_file(job);
  if (job.own.source >= 0) {
    CloseHandle(handle_of(job.own.source));
    job.own.source = -1;
  }
}
