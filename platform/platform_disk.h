#ifndef QUOLT_PLATFORM_PLATFORM_DISK_H_
#define QUOLT_PLATFORM_PLATFORM_DISK_H_

#include "backup/disk_interface.h"
#include "backup/turn_wait.h"

#ifdef _WIN32
#include "platform/win32/win32_disk_state.h"
#else
#include "platform/posix/posix_disk_state.h"
#endif

// The disk of the platform the program is built for. The operations are
// those of disk_interface; each platform defines every one of them once,
// in the file of its own where that part of its code lives. A program
// watches for interruptions before it makes one: that is where the signals
// its writes and its waits raise are taken.
class system_disk final : public disk_interface {
 public:
  // The run waits for turns turn_wait_seconds in all.
  explicit system_disk(int turn_wait_seconds = DEFAULT_TURN_WAIT_SECONDS);

  void locate(const char* path, path_place& place) override;
  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override;
  fill_result fill_temp_file(copy_job& job) override;
  void begin_flushing(copy_job* const* jobs, int count) override;
  void end_flushing(bool* flushed) override;
  turn_result take_turn(copy_job& job, int seconds) override;
  bool confirm_folder(copy_job& job, const char* to) override;
  void remove_leftovers(copy_job& job) override;
  bool can_take_copy(copy_job& job, const char* to) override;
  bool move_into_place(copy_job& job, const char* to) override;
  bool make_durable(copy_job& job) override;
  void close_copy(copy_job& job) override;
  bool delete_file(copy_job& job, const char* path) override;
  int scan_for_free_slot(copy_job& job, const slot_path_former& slots,
                         int first, int last) override;
  bool create_folder_flushed(const char* path) override;
  bool interrupted() override;
  bool describe_error(long error, char* words, size_t size) override;
  long error_of(own_failure failure) override;

 private:
  // What the platform keeps for the run, in its own disk_state.
  disk_state state_;
};

#endif  // QUOLT_PLATFORM_PLATFORM_DISK_H_
