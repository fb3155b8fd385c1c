#ifndef QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_COPY_H_

#include <windows.h>

#include <memory>

#include "backup/disk_copy.h"
#include "backup/disk_interface.h"
#include "backup/path_buffer.h"
#include "platform/win32/win32_disk_state.h"

// Clears the read-only attribute where it would stop path from being
// replaced or deleted. Returns the attributes to put back, or
// INVALID_FILE_ATTRIBUTES when nothing was changed.
DWORD make_replaceable(const char* path);
void restore_attributes(const char* path, DWORD attributes);

// The folder a destination lies in. Windows holds no folder open: every
// slot is looked up by its path, and the folder is known by its identity
// and by the destination it was opened for, whose folder part names it.
// Its turn is a mutex it holds while the turn is its own.
class win32_folder final : public disk_folder {
 public:
  // The folder of to, which the run's state serves; it is known once
  // identify() has said which folder it is.
  win32_folder(disk_state& run, const char* to);
  ~win32_folder() override;

  // Learns which folder the destination lies in now. False when it cannot
  // be opened, with the system's error left as the last one.
  bool identify();
  // The path the folder was opened for: empty where it did not fit.
  const char* destination() const { return destination_; }
  known_folder_path& full_path() { return run_.full_path; }
  // Lets go of the turn, if the folder holds it.
  void end_turn();

  turn_result take_turn(int seconds) override;
  bool follow(const char* to) override;
  void remove_leftovers() override;
  bool can_take_copy(const char* to) override;
  bool delete_file(const char* path) override;
  int scan_for_free_slot(const slot_path_former& slots, int first,
                         int last) override;
  bool make_durable() override;

 private:
  disk_state& run_;
  char destination_[PATH_BUF_SIZE] = {};
  HANDLE turn_ = nullptr;
};

// One copy on Windows: its source and its temporary file, held open from
// the temporary file's creation until it is moved (so no clean-up of
// another run can take it), and the folder both lie beside.
class win32_copy final : public disk_copy {
 public:
  explicit win32_copy(std::unique_ptr<win32_folder> folder);
  ~win32_copy() override;

  // Opens the source, and a device or a pipe at a named destination to
  // write into. False with the cause kept, and why.folder_missing set
  // where the slot folder is not there.
  bool open(const char* from, const char* to, destination_kind kind,
            open_failure& why);
  // The folder, given up by a copy that failed to open, for its slots.
  std::unique_ptr<win32_folder> give_up_folder();
  // Puts the filled temporary file's data on disk.
  bool flush_temp_file();

  disk_folder& folder() override { return *folder_; }
  fill_result fill_temp_file() override;
  bool confirm_folder(const char* to) override;
  bool move_into_place(const char* to) override;
  bool make_durable() override;

 private:
  bool failed_at(const char* call);
  bool source_failed_at(const char* call);
  fill_result fill_failed_at(const char* call);
  bool open_named(const char* to);
  bool create_temp_file();
  void discard_temp_file();
  bool copy_in_place(HANDLE out);
  fill_result fill_in_place();
  fill_result fill_from_stream();

  std::unique_ptr<win32_folder> folder_;
  HANDLE source_ = INVALID_HANDLE_VALUE;
  // The temporary file, or the device or pipe written into in place.
  HANDLE temp_ = INVALID_HANDLE_VALUE;
  // The temporary file's name, while it has one.
  char temp_name_[PATH_BUF_SIZE] = {};
  // The source's attributes, given to the copy once it is moved.
  DWORD source_attributes_ = 0;
};

#endif  // QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
