#ifndef QUOLT_PLATFORM_PLATFORM_DISK_H_
#define QUOLT_PLATFORM_PLATFORM_DISK_H_

#include "backup/disk_interface.h"

#ifdef _WIN32
#include "platform/win32/win32_disk_state.h"
#else
#include "platform/posix/posix_disk_state.h"
#endif

// The disk of the platform the program is built for: the run-wide
// operations of disk_interface. Each platform defines every one of them
// once, in the file of its own where that part of its code lives; a copy
// and its folder are the platform's own classes, declared in its private
// header.
class system_disk final : public disk_interface {
 public:
  system_disk();

  void locate(const char* path, path_place& place) override;
  std::unique_ptr<disk_copy> open_copy(const char* from, const char* to,
                                       destination_kind kind,
                                       open_failure& why) override;
  std::unique_ptr<disk_folder> open_folder(const char* to) override;
  void begin_flushing(disk_copy* const* copies, int count) override;
  void end_flushing(bool* flushed) override;
  bool create_folder_flushed(const char* path) override;
  bool interrupted() override;
  bool describe_error(long error, char* words, size_t size) override;
  long error_of(own_failure failure) override;

 private:
  // What the platform keeps for the run, in its own disk_state.
  disk_state state_;
};

#endif  // QUOLT_PLATFORM_PLATFORM_DISK_H_
