// The steps of one copy on POSIX. A slot's folder is the part of its path
// before the last "/"; a named destination is followed through links, and
// a device or pipe there is written into.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/platform_disk.h"
#include "platform/posix/posix_copy_data.h"
#include "platform/posix/posix_interruptions.h"
#include "platform/posix/posix_named_destination.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_temp_file.h"
#include "platform/posix/posix_turn.h"

namespace {

int fd_of(intptr_t handle) {
  return static_cast<int>(handle);
}

// Keeps why a step failed with the job; false, for the step to return.
bool failed_at(copy_job& job, const char* call) {
  job.error = errno;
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

// Filesystems such as FAT keep no modes or times, and say so in one of
// these ways; the backup is still made with what they keep. The file is
// always this run's own, so EPERM means the same.
bool set_or_filesystem_keeps_none(int result) {
  return result == 0 || errno == ENOSYS || errno == ENOTSUP ||
         errno == EOPNOTSUPP || errno == EPERM;
}

// The source as it was before it was read: the same version, but for the
// access time the read may have moved on.
bool give_source_attributes(int fd, const struct stat& source) {
  // Set-id bits are dropped: the copy may belong to someone else.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return set_or_filesystem_keeps_none(fchmod(fd, source.st_mode & 0777)) &&
         set_or_filesystem_keeps_none(futimens(fd, times));
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Only a regular file can be read again; anything else was read once, as
// it came.
bool same_version(const struct stat& before, const struct stat& after) {
  return !S_ISREG(before.st_mode) ||
         (after.st_size == before.st_size &&
          same_time(after.st_mtim, before.st_mtim) &&
          same_time(after.st_ctim, before.st_ctim));
}

bool out_of_descriptors() {
  return errno == EMFILE || errno == ENFILE;
}

// A scan needs a descriptor, a clean-up two; this leaves room for them and
// for a temporary file made later.
constexpr int SPARE_DESCRIPTORS = 4;

// Whether fewer descriptors than that are left, by taking them for a
// moment: the limit alone does not say how many are in use. Each is the
// lowest free one, so they are given back in one call where they follow
// each other, as they do but past a hole.
bool descriptors_short(int any_open) {
  int taken[SPARE_DESCRIPTORS];
  int count = 0;
  while (count < SPARE_DESCRIPTORS &&
         (taken[count] = fcntl(any_open, F_DUPFD_CLOEXEC, 0)) >= 0) {
    ++count;
  }
  bool short_of_them = count < SPARE_DESCRIPTORS && out_of_descriptors();
  bool in_a_row = count > 1 && taken[count - 1] - taken[0] == count - 1;
  if (!in_a_row ||
      close_range(static_cast<unsigned>(taken[0]),
                  static_cast<unsigned>(taken[count - 1]), 0) != 0) {
    for (int i = 0; i < count; ++i) {
      close(taken[i]);
    }
  }
  return short_of_them;
}

const char* target_name(const copy_job& job, const char* to) {
  return job.own.target_name[0] != '\0' ? job.own.target_name
                                        : name_in_folder(to);
}

fill_result fill_in_place(copy_job& job) {
  return copy_data(fd_of(job.own.source), fd_of(job.own.temp))
             ? fill_result::whole
             : fill_result::failed;
}

// A file written in place holds the copy only once its data is on disk; a
// device or a pipe has passed it on.
bool flush_written_in_place(int out) {
  struct stat written;
  if (fstat(out, &written) != 0) {
    return false;
  }
  return !S_ISREG(written.st_mode) || fsync(out) == 0;
}

}  // namespace

// The slot folder comes first, so that the slots are looked up in it even
// when the source cannot be read. A pipe at either end may keep its open
// waiting, so a request to stop is let in.
bool system_disk::open_copy(const char* from, const char* to,
                            destination_kind kind, copy_job& job) {
  interruptible_section waiting_may_end;
  if (kind == destination_kind::slot) {
    job.own.folder = open_slot_folder(to);
    if (job.own.folder < 0) {
      job.folder_refused = errno == ELOOP;
      job.handles_short = out_of_descriptors();
      job.own.folder = -1;
      return failed_at(job, "open_slot_folder");
    }
    struct stat folder;
    if (fstat(fd_of(job.own.folder), &folder) == 0) {
      job.folder_id = identity_of(folder);
    }
  }
  int in = open(from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    job.handles_short = out_of_descriptors();
    return source_failed_at(job, "open");
  }
  job.own.source = in;
  struct stat source;
  if (fstat(in, &source) != 0) {
    return source_failed_at(job, "fstat");
  }
  if (S_ISDIR(source.st_mode)) {
    errno = EISDIR;
    return source_failed_at(job, "open");
  }
  job.source_streams = !S_ISREG(source.st_mode);
  if (kind == destination_kind::slot) {
    // Made now where it has no name: nobody sees it, turn or none.
    job.temp_file_named =
        !open_anonymous_temp_file(job, state_.names_anonymous_files);
  }
  job.handles_short = descriptors_short(in);
  return kind == destination_kind::slot ||
         open_named_destination(to, source, job) ||
         failed_at(job, "open_named_destination");
}

fill_result system_disk::fill_temp_file(copy_job& job) {
  interruptible_section reading_may_end;
  if (job.in_place) {
    return fill_in_place(job);
  }
  int in = fd_of(job.own.source);
  struct stat before;
  struct stat after;
  if (fstat(in, &before) != 0) {
    return fill_failed_at(job, "fstat");
  }
  if (job.own.temp < 0 && !open_temp_file(job, state_.names_anonymous_files)) {
    job.handles_short = job.handles_short || out_of_descriptors();
    return fill_failed_at(job, "open_temp_file");
  }
  int out = fd_of(job.own.temp);
  if (!copy_data(in, out)) {
    return fill_failed_at(job, "copy_data");
  }
  if (fstat(in, &after) != 0) {
    return fill_failed_at(job, "fstat");
  }
  if (!same_version(before, after)) {
    discard_temp_file(job);
    return lseek(in, 0, SEEK_SET) == 0 ? fill_result::torn
                                       : fill_result::failed;
  }
  return give_source_attributes(out, before)
             ? fill_result::whole
             : fill_failed_at(job, "give_source_attributes");
}

// Anything at a slot path but a folder is replaced, never opened for
// writing: a pipe would hang the run, a device would take the backup.
bool system_disk::can_take_copy(copy_job& job, const char* to) {
  struct stat existing;
  if (fstatat(fd_of(job.own.folder), target_name(job, to), &existing,
              AT_SYMLINK_NOFOLLOW) == 0) {
    return !S_ISDIR(existing.st_mode);
  }
  return errno == ENOENT;
}

bool system_disk::move_into_place(copy_job& job, const char* to) {
  return move_temp_file(job, target_name(job, to)) ||
         failed_at(job, "move_temp_file");
}

// Filesystems that cannot sync a folder say so; the rename itself is done.
bool system_disk::flush_folder(copy_job& job) {
  if (job.in_place) {
    return flush_written_in_place(fd_of(job.own.temp)) ||
           failed_at(job, "fsync");
  }
  return fsync(fd_of(job.own.folder)) == 0 || errno == EINVAL ||
         errno == ENOTSUP || failed_at(job, "fsync");
}

void system_disk::close_copy(copy_job& job) {
  discard_temp_file(job);
  end_posix_turn(job);
  for (intptr_t* fd : {&job.own.folder, &job.own.source}) {
    if (*fd >= 0) {
      close(fd_of(*fd));
    }
    *fd = -1;
  }
}
