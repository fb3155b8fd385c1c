/*
 * Hands disk calls to the disk given at construction, so that a wrapper derived from it overrides
 * just the calls it watches or changes and inherits the rest. Arguments and results pass through
 * unchanged, and the only state kept here is the reference to that inner disk.
 */
#ifndef QUOLT_BACKUP_FORWARDING_DISK_H_
#define QUOLT_BACKUP_FORWARDING_DISK_H_

#include "backup/disk_interface.h"

// A disk that passes every call on to another, for wrappers that watch or
// change a few of them.
class forwarding_disk : public disk_interface {
 public:
  // The base gets the inner disk's own rules, so a path is taken apart alike through the wrapper
  // and on the disk itself. The inner disk is not owned and must outlive this object.
  explicit forwarding_disk(disk_interface& inner)
      : disk_interface(inner.rules()), inner_(inner) {}

  void locate(const char* path, path_place& place) override {
    inner_.locate(path, place);
  }
  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    return inner_.open_copy(from, to, kind, job);
  }
  fill_result fill_temp_file(copy_job& job) override {
    return inner_.fill_temp_file(job);
  }
  void flush_temp_files(copy_job* const* jobs, int count,
                        bool* flushed) override {
    inner_.flush_temp_files(jobs, count, flushed);
  }
  turn_result take_turn(copy_job& job) override {
    return inner_.take_turn(job);
  }
  void end_turn(copy_job& job) override { inner_.end_turn(job); }
  bool confirm_folder(copy_job& job, const char* to) override {
    return inner_.confirm_folder(job, to);
  }
  void remove_leftovers(copy_job& job) override {
    inner_.remove_leftovers(job);
  }
  bool can_take_copy(copy_job& job, const char* to) override {
    return inner_.can_take_copy(job, to);
  }
  bool move_into_place(copy_job& job, const char* to) override {
    return inner_.move_into_place(job, to);
  }
  bool flush_folder(copy_job& job) override { return inner_.flush_folder(job); }
  void close_copy(copy_job& job) override { inner_.close_copy(job); }
  bool delete_file(copy_job& job, const char* path) override {
    return inner_.delete_file(job, path);
  }
  bool slot_taken(copy_job& job, const char* path) override {
    return inner_.slot_taken(job, path);
  }
  // The scan runs wholly on the inner disk, so a wrapper that overrides slot_taken alone does not
  // see the slots looked at here.
  int scan_for_free_slot(copy_job& job, const slot_path_former& slots,
                         int first, int last) override {
    return inner_.scan_for_free_slot(job, slots, first, last);
  }
  void create_folder(const char* path) override { inner_.create_folder(path); }

 protected:
  // Protected, so outside code cannot delete a wrapper through a pointer to this type.
  ~forwarding_disk() = default;

 private:
  disk_interface& inner_;
};

#endif  // QUOLT_BACKUP_FORWARDING_DISK_H_
