#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_H_

#include <errno.h>
#include <sys/stat.h>

#include <memory>

#include "backup/disk_interface.h"
#include "backup/path_buffer.h"
#include "platform/posix/posix_disk_state.h"
#include "platform/posix/posix_temp_file.h"

class posix_copy;

// A folder held open through a descriptor, so that one swapped in under
// the run is never written; one that could not be opened looks up paths.
// Each operation is defined in the file where its part of the code lives,
// named beside it.
class posix_folder final : public disk_folder {
 public:
  explicit posix_folder(disk_state& run) : run_(run) {}
  // Lets go of the turn, then closes the folder.
  ~posix_folder() override;

  // Opens the folder that the slot path to lies in. False, with errno, the
  // call that failed and nothing held, when it cannot be had; refused()
  // says a link another user planted was on the way. In posix_copy.cpp.
  bool open_slot_folder_of(const char* to, const char*& failed_call);

  turn_result take_turn(int seconds) override;  // posix_turn.cpp
  bool follow(const char* to) override;         // posix_confirm_folder.cpp
  void remove_leftovers() override;             // posix_leftovers.cpp
  bool can_take_copy(const char* to) override;  // posix_copy.cpp
  bool delete_file(const char* path) override;  // posix_disk.cpp
  int scan_for_free_slot(const slot_path_former& slots, int first,
                         int last) override;  // posix_disk.cpp
  bool make_durable() override;               // posix_copy.cpp

 private:
  friend class posix_copy;

  // The name that to stands for in the folder. In posix_copy.cpp.
  const char* name_for(const char* to) const;
  // The folder that to lies in now, taking copy's temporary file along
  // where there is one. In posix_confirm_folder.cpp.
  bool follow_with(const char* to, posix_copy* copy);
  void note_failed_follow(posix_copy* copy, int error, const char* call);
  // In posix_turn.cpp: before the folder is closed, since a close may fail
  // and keep the descriptor.
  void end_turn();

  disk_state& run_;
  int fd_ = -1;
  bool holds_turn_ = false;
  // Where a named destination led: the one name it stands for.
  char target_name_[PATH_BUF_SIZE] = {};
  // The copy that works in it, whose temporary file tells whether the
  // files this program makes there have names.
  const posix_copy* copy_ = nullptr;
};

// One copy: its source, its temporary file (or the destination written in
// place) and its folder.
class posix_copy final : public disk_copy {
 public:
  explicit posix_copy(disk_state& run);
  // Removes the temporary file if it is still there, lets go of the
  // folder and the turn, and closes the source.
  ~posix_copy() override;

  // Opens the source and the folder to lies in. False, with why (but for
  // its folder, which stays the copy's), when either cannot be had. In
  // posix_copy.cpp.
  bool open(const char* from, const char* to, destination_kind kind,
            open_failure& why);
  // Gives its folder up, for a copy that could not be opened.
  std::unique_ptr<disk_folder> give_up_folder() {
    folder_->copy_ = nullptr;
    return std::move(folder_);
  }

  disk_folder& folder() override { return *folder_; }
  fill_result fill_temp_file() override;          // posix_copy.cpp
  bool confirm_folder(const char* to) override;   // posix_confirm_folder.cpp
  bool move_into_place(const char* to) override;  // posix_copy.cpp
  bool make_durable() override;                   // posix_copy.cpp

  // What a flush reaches, and why one failed. In posix_flush.cpp.
  int temp_fd() const { return temp_.fd; }
  void note_flush_failed(int error);

 private:
  friend class posix_folder;

  // In posix_copy.cpp.
  bool open_named(const char* to, const struct stat& source);
  fill_result fill_in_place();
  bool say_folder_missing(const char* from, const char* folder_call,
                          open_failure& why);
  bool failed_at(const char* call) { return failed(errno, call); }
  bool source_failed_at(const char* call) { return failed(errno, call, true); }
  fill_result fill_failed_at(const char* call);

  disk_state& run_;
  std::unique_ptr<posix_folder> folder_;
  int source_ = -1;
  posix_temp_file temp_;
};

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
