// The steps of one copy on Windows. The temporary file is held open from
// its creation until it is moved into place, so no clean-up of another run
// can take it; a read-only file at the destination is replaced all the
// same, and a device or a pipe at a named destination is written into.
#include "platform/win32/win32_copy.h"

#include <windows.h>

#include <cstring>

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

win32_copy::win32_copy(std::unique_ptr<win32_folder> folder)
    : folder_(std::move(folder)) {}

// The turn goes first, then the temporary file if it is still there.
win32_copy::~win32_copy() {
  if (folder_ != nullptr) {
    folder_->end_turn();
  }
  discard_temp_file();
  if (source_ != INVALID_HANDLE_VALUE) {
    CloseHandle(source_);
  }
}

std::unique_ptr<win32_folder> win32_copy::give_up_folder() {
  return std::move(folder_);
}

// Keeps why a step failed: the system's error and the call.
bool win32_copy::failed_at(const char* call) {
  return failed(static_cast<long>(GetLastError()), call);
}

// The same for a call on the source.
bool win32_copy::source_failed_at(const char* call) {
  return failed(static_cast<long>(GetLastError()), call, true);
}

fill_result win32_copy::fill_failed_at(const char* call) {
  failed_at(call);
  return fill_result::failed;
}

// A new file, never one that was there: nothing else is written over.
// Delete sharing lets it be moved while this run holds it. A name that
// does not fit beside the destination is the path too long for its open.
bool win32_copy::create_temp_file() {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    if (!make_temp_name(folder_->destination(), temp_name_, sizeof temp_name_,
                        folder_->full_path())) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    temp_ = CreateFileA(temp_name_, GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (temp_ != INVALID_HANDLE_VALUE) {
      return true;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  temp_name_[0] = '\0';
  return failed_at("CreateFileA");
}

void win32_copy::discard_temp_file() {
  if (temp_ != INVALID_HANDLE_VALUE) {
    CloseHandle(temp_);
    temp_ = INVALID_HANDLE_VALUE;
  }
  if (temp_name_[0] != '\0') {
    DeleteFileA(temp_name_);
    temp_name_[0] = '\0';
  }
}

// What went down a pipe or into a device cannot be taken back, so a copy
// from a file that changed meanwhile fails, not made again: the sink
// cannot be sought back to its start, which is the system's answer to a
// seek on it.
bool win32_copy::copy_in_place(HANDLE out) {
  const char* call = nullptr;
  if (GetFileType(source_) != FILE_TYPE_DISK) {
    call = copy_data(source_, out);
    return call == nullptr || failed_at(call);
  }
  source_version before;
  source_version after;
  if ((call = read_version(source_, before)) != nullptr) {
    return source_failed_at(call);
  }
  if ((call = copy_data(source_, out)) != nullptr) {
    return failed_at(call);
  }
  if ((call = read_version(source_, after)) != nullptr) {
    return source_failed_at(call);
  }
  if (!same_version(before, after)) {
    SetLastError(ERROR_SEEK_ON_DEVICE);
    return failed_at("SetFilePointerEx");
  }
  return true;
}

fill_result win32_copy::fill_in_place() {
  HANDLE out = temp_;
  temp_ = INVALID_HANDLE_VALUE;
  bool copied = copy_in_place(out);
  if (!CloseHandle(out) && copied) {
    copied = failed_at("CloseHandle");
  }
  return copied ? fill_result::whole : fill_result::failed;
}

bool win32_copy::open(const char* from, const char* to, destination_kind kind,
                      open_failure& why) {
  // The folder is known even when the source cannot be read: its turn is
  // taken by it.
  if (!fits_path_buffer(to)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return failed_at("CreateFileA");
  }
  DWORD folder_error = ERROR_SUCCESS;
  if (kind == destination_kind::slot && !folder_->identify()) {
    folder_error = GetLastError();
  }
  // Refused before its open, which would make the stream.
  if (names_a_stream(from) || names_a_stream(to)) {
    SetLastError(ERROR_INVALID_NAME);
    return names_a_stream(from) ? source_failed_at("CreateFileA")
                                : failed_at("CreateFileA");
  }
  source_ = CreateFileA(
      from, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, nullptr);
  if (source_ == INVALID_HANDLE_VALUE) {
    return source_failed_at("CreateFileA");
  }
  // A folder per file is made once its source is open; the caller makes it
  // and opens the copy again.
  if (folder_error == ERROR_FILE_NOT_FOUND ||
      folder_error == ERROR_PATH_NOT_FOUND) {
    why.folder_missing = true;
    return failed(static_cast<long>(folder_error), "CreateFileA");
  }
  // CON, COM2.map and a pipe by any name are what they are, however spelled.
  source_streams_ = GetFileType(source_) != FILE_TYPE_DISK;
  // Every temporary file here has a name in the folder, and is filled in
  // its turn; but a stream's read may never end, and is had before the
  // turn, as where the file has no name, so that it holds no other run.
  // The file is held open, so no clean-up takes it meanwhile, and goes
  // when the turn is not had.
  temp_file_named_ = kind == destination_kind::slot && !source_streams_;
  return kind == destination_kind::slot || open_named(to);
}

// A device or a pipe there is written into; a file is replaced, but the
// source is never its own copy: that open is refused.
bool win32_copy::open_named(const char* to) {
  temp_ = open_sink(to);
  in_place_ = temp_ != INVALID_HANDLE_VALUE;
  if (in_place_ || !is_the_source(source_, to)) {
    return true;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return failed_at("CreateFileA");
}

std::unique_ptr<disk_copy> system_disk::open_copy(const char* from,
                                                  const char* to,
                                                  destination_kind kind,
                                                  open_failure& why) {
  auto copy =
      std::make_unique<win32_copy>(std::make_unique<win32_folder>(state_, to));
  if (copy->open(from, to, kind, why)) {
    return copy;
  }
  why.cause = copy->error();
  if (kind == destination_kind::slot) {
    why.folder = copy->give_up_folder();
  }
  return nullptr;
}

// A pipe or a device is read once, as it comes: it has no version to
// compare and no times to keep.
fill_result win32_copy::fill_from_stream() {
  if (!create_temp_file()) {
    return fill_result::failed;
  }
  if (const char* call = copy_data(source_, temp_)) {
    return fill_failed_at(call);
  }
  CloseHandle(source_);
  source_ = INVALID_HANDLE_VALUE;
  return fill_result::whole;
}

fill_result win32_copy::fill_temp_file() {
  if (in_place_) {
    return fill_in_place();
  }
  if (GetFileType(source_) != FILE_TYPE_DISK) {
    return fill_from_stream();
  }
  source_version before;
  source_version after;
  if (const char* call = read_version(source_, before)) {
    source_failed_at(call);
    return fill_result::failed;
  }
  if (!create_temp_file()) {
    return fill_result::failed;
  }
  if (const char* call = copy_data(source_, temp_)) {
    return fill_failed_at(call);
  }
  if (const char* call = read_version(source_, after)) {
    return fill_failed_at(call);
  }
  if (!same_version(before, after)) {
    // Read again from its start: each read names its offset.
    discard_temp_file();
    return fill_result::torn;
  }
  // As it was before it was read: the same version, its access time not
  // yet moved on by this read.
  if (!give_source_times(temp_, before)) {
    return fill_failed_at("SetFileTime");
  }
  // Let go of the source: the copy may be moved over it.
  source_attributes_ = after.basic.FileAttributes & KEPT_ATTRIBUTES;
  CloseHandle(source_);
  source_ = INVALID_HANDLE_VALUE;
  return fill_result::whole;
}

bool win32_copy::flush_temp_file() {
  return FlushFileBuffers(temp_) != 0 || failed_at("FlushFileBuffers");
}

// A reported backup must survive a power cut: its data goes to the disk
// before its name does. At once, one after the other.
void system_disk::begin_flushing(disk_copy* const* copies, int count) {
  state_.flushes_done = count < BATCH_COPIES ? count : BATCH_COPIES;
  for (int i = 0; i < state_.flushes_done; ++i) {
    state_.flush_results[i] =
        static_cast<win32_copy*>(copies[i])->flush_temp_file();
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
bool win32_folder::can_take_copy(const char* to) {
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
           failed(static_cast<long>(error), "CreateFileA");
  }
  CloseHandle(existing);
  return true;
}

bool win32_copy::move_into_place(const char* to) {
  DWORD kept = make_replaceable(to);
  bool moved = retry_while_held([this, to] {
    return MoveFileExA(temp_name_, to,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (!moved) {
    failed_at("MoveFileExA");
    restore_attributes(to, kept);
    return false;
  }
  temp_name_[0] = '\0';
  FILE_BASIC_INFO attributes = {};
  attributes.FileAttributes =
      source_attributes_ != 0 ? source_attributes_ : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(temp_, FileBasicInfo, &attributes,
                             sizeof attributes);
  return true;
}

// Only devices are written in place here, and they keep nothing.
bool win32_copy::make_durable() {
  return in_place_ || folder_->make_durable();
}

// The move is written through; a folder can be flushed only where the
// filesystem lets it be opened for writing, and the outcome is not known
// anywhere else, so the backup counts either way.
bool win32_folder::make_durable() {
  char folder[MAX_PATH];
  if (!folder_to_open(destination_, folder, sizeof folder)) {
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
