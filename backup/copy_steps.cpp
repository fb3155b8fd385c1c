#include "backup/copy_steps.h"

#include <cstdio>

#include "backup/path_buffer.h"

bool fill_opened_copy(disk_interface& disk, copy_job& job) {
  for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
    fill_result filled = disk.fill_temp_file(job);
    if (filled != fill_result::torn) {
      return filled == fill_result::whole;
    }
  }
  return false;
}

namespace {

bool flush_one(disk_interface& disk, copy_job& job) {
  copy_job* jobs[] = {&job};
  bool flushed = false;
  disk.begin_flushing(jobs, 1);
  disk.end_flushing(&flushed);
  return flushed;
}

}  // namespace

bool flush_filled_copy(disk_interface& disk, copy_job& job) {
  return job.in_place || flush_one(disk, job);
}

bool fill_and_flush(disk_interface& disk, copy_job& job) {
  return fill_opened_copy(disk, job) && flush_filled_copy(disk, job);
}

bool prepare_copy(disk_interface& disk, const char* from, const char* to,
                  destination_kind kind, copy_job& job) {
  return disk.open_copy(from, to, kind, job) && fill_and_flush(disk, job);
}

copy_outcome publish_copy(disk_interface& disk, copy_job& job, const char* to) {
  if (!job.in_place && !disk.move_into_place(job, to)) {
    return copy_outcome::failed;
  }
  // From here on the destination holds the new copy, whatever fails.
  return disk.make_durable(job) ? copy_outcome::copied
                                : copy_outcome::copied_unflushed;
}

copy_outcome disk_interface::copy_file(const char* from, const char* to,
                                       destination_kind kind,
                                       failure_cause* cause) {
  copy_job job;
  copy_outcome outcome = copy_outcome::failed;
  if (prepare_copy(*this, from, to, kind, job)) {
    // Without a turn: one move decides, and a live run's temporary file
    // is held, so the clean-up cannot take it.
    remove_leftovers(job);
    if (job.in_place || can_take_copy(job, to)) {
      outcome = publish_copy(*this, job, to);
    } else if (job.error == 0) {
      job.error = error_of(own_failure::slot_is_folder);
    }
  }
  close_copy(job);
  if (cause != nullptr && outcome != copy_outcome::copied) {
    cause->error = job.error;
    cause->at_source = job.error_at_source;
  }
  return outcome;
}

void disk_interface::say_why(line_printer& printer, const char* path,
                             long error) {
  char words[512];
  if (describe_error(error, words, sizeof words)) {
    printer.print_error_line("quolt: %s: %s", path, words);
  } else {
    char number[32];
    snprintf(number, sizeof number, "%ld", error);
    printer.print_error_line("quolt: %s: error %s", path, number);
  }
}

void disk_interface::print_too_long(line_printer& printer, const char* path) {
  printer.print_line("Error: path too long: %s", path);
  say_why(printer, path, error_of(own_failure::path_too_long));
}
