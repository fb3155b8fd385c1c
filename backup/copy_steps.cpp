/*
 * Takes one copy through a fixed order: fill, flush, move over the destination, make durable.
 * Whole data is thus on disk before a name points to it; a copy written in place skips the flush
 * and the move. copy_file runs the chain for a single file, and the smaller steps can be called on
 * their own. Each step leaves its error in the copy or its folder, so it must be read before the
 * copy is destroyed.
 */
#include "backup/copy_steps.h"

#include <cstdio>

#include "backup/path_buffer.h"
#include "backup/print_line.h"

bool fill_opened_copy(disk_copy& copy) {
  for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
    fill_result filled = copy.fill_temp_file();
    // Only a torn read is tried again: torn, torn, whole succeeds on the third attempt, while
    // failed ends the loop at once.
    if (filled != fill_result::torn) {
      return filled == fill_result::whole;
    }
  }
  return false;
}

namespace {

bool flush_one(disk_interface& disk, disk_copy& copy) {
  disk_copy* copies[] = {&copy};
  bool flushed = false;
  disk.begin_flushing(copies, 1);
  disk.end_flushing(&flushed);
  return flushed;
}

// Opens the copy and fills and flushes it; null, with why, when that
// failed.
std::unique_ptr<disk_copy> prepare_copy(disk_interface& disk, const char* from,
                                        const char* to, destination_kind kind,
                                        copy_error& why) {
  open_failure failure;
  std::unique_ptr<disk_copy> copy = disk.open_copy(from, to, kind, failure);
  if (copy == nullptr) {
    why = failure.cause;
  } else if (!fill_and_flush(disk, *copy)) {
    // Read before the reset, which destroys the error along with the copy.
    why = copy->error();
    copy.reset();
  }
  return copy;
}

}  // namespace

bool flush_filled_copy(disk_interface& disk, disk_copy& copy) {
  return copy.in_place() || flush_one(disk, copy);
}

bool fill_and_flush(disk_interface& disk, disk_copy& copy) {
  return fill_opened_copy(copy) && flush_filled_copy(disk, copy);
}

copy_outcome publish_copy(disk_copy& copy, const char* to) {
  if (!copy.in_place() && !copy.move_into_place(to)) {
    // The move did not happen, so the destination still has its old content.
    return copy_outcome::failed;
  }
  // From here on the destination holds the new copy, whatever fails.
  return copy.make_durable() ? copy_outcome::copied
                             : copy_outcome::copied_unflushed;
}

copy_outcome disk_interface::copy_file(const char* from, const char* to,
                                       destination_kind kind,
                                       failure_cause* cause) {
  copy_error why;
  copy_outcome outcome = copy_outcome::failed;
  std::unique_ptr<disk_copy> copy = prepare_copy(*this, from, to, kind, why);
  if (copy != nullptr) {
    // Without a turn: one move decides, and a live run's temporary file
    // is held, so the clean-up cannot take it.
    disk_folder& folder = copy->folder();
    folder.remove_leftovers();
    if (copy->in_place() || folder.can_take_copy(to)) {
      outcome = publish_copy(*copy, to);
      why = copy->error();
    } else if (folder.error().error == 0) {
      // A refusal with no system error recorded is reported as a folder standing at the slot.
      why.error = error_of(own_failure::slot_is_folder);
    } else {
      why = folder.error();
    }
  }
  // Lets go of the temporary file and the folder before returning; why is a separate value and
  // outlives both.
  copy.reset();
  // Also filled for copied_unflushed; after a full success the caller's cause stays untouched.
  if (cause != nullptr && outcome != copy_outcome::copied) {
    cause->error = why.error;
    cause->at_source = why.at_source;
  }
  return outcome;
}

void disk_interface::say_why(const char* path, long error) {
  char words[512];
  if (describe_error(error, words, sizeof words)) {
    print_error_line("quolt: %s: %s", path, words);
  } else {
    char number[32];
    snprintf(number, sizeof number, "%ld", error);
    print_error_line("quolt: %s: error %s", path, number);
  }
}

void disk_interface::print_too_long(const char* path) {
  print_path_too_long(path);
  say_why(path, error_of(own_failure::path_too_long));
}
