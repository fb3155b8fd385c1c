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

// Where a copy written in place begins: what stands there, and how far
// a file that is there reaches.
struct place_of_copy {
  mode_t mode;
  off_t at;
  off_t size;
  bool appends;
};

bool note_place(int out, place_of_copy& place) {
  struct stat found;
  int flags = fcntl(out, F_GETFL);
  if (fstat(out, &found) != 0 || flags < 0) {
    return false;
  }
  // A stream that appends writes at its end, wherever it stands; a pipe
  // stands nowhere (-1).
  const bool appends = (flags & O_APPEND) != 0;
  place = {found.st_mode, appends ? found.st_size : lseek(out, 0, SEEK_CUR),
           found.st_size, appends};
  return true;
}

// Whether nothing but this copy has been written past where it began: a
// file others append to (a shared log) may hold their lines after it.
bool only_this_copy_after(int out, const place_of_copy& place) {
  struct stat now;
  return !place.appends && fstat(out, &now) == 0 &&
         lseek(out, 0, SEEK_CUR) == now.st_size;
}

// Puts the destination back where the copy began, so that the copy can be
// written again: a disk, or a file that the copy alone added to. What went
// down a pipe or another device, over a file's own bytes, or into a file
// that others may have added to meanwhile, stays.
bool put_back(int out, const place_of_copy& place) {
  bool file_added_to = S_ISREG(place.mode) && place.size <= place.at &&
                       only_this_copy_after(out, place);
  if (place.at < 0 || !(file_added_to || S_ISBLK(place.mode))) {
    errno = ESPIPE;
    return false;
  }
  return (!file_added_to || ftruncate(out, place.size) == 0) &&
         lseek(out, place.at, SEEK_SET) == place.at;
}

// A source that changed while it was written in place is written again
// from the same place, as a copy into a file of its own is made again.
fill_result fill_in_place(copy_job& job) {
  int in = fd_of(job.own.source);
  int out = fd_of(job.own.temp);
  struct stat before;
  struct stat after;
  place_of_copy place;
  if (fstat(in, &before) != 0) {
    return fill_failed_at(job, "fstat");
  }
  if (!note_place(out, place)) {
    return fill_failed_at(job, "note_place");
  }
  if (!copy_data(in, out)) {
    return fill_failed_at(job, "copy_data");
  }
  if (fstat(in, &after) != 0) {
    return fill_failed_at(job, "fstat");
  }
  if (same_version(before, after)) {
    return fill_result::whole;
  }
  if (!put_back(out, place)) {
    return fill_failed_at(job, "put_back");
  }
  return lseek(in, 0, SEEK_SET) == 0 ? fill_result::torn
                                     : fill_failed_at(job, "lseek");
}

// The open of a pipe waits for a writer, and a device's may wait too: a
// request to stop held back until the section opened is looked for first,
// and one that comes during the open ends it.
int open_source(const char* from) {
  while (!interruption_noted()) {
    int in = open(from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in >= 0 || errno != EINTR) {
      return in;
    }
  }
  errno = EINTR;
  return -1;
}

// A file or a disk written in place holds the copy only once its data is
// on disk; a pipe or another device has passed it on.
bool flush_written_in_place(int out) {
  struct stat written;
  if (fstat(out, &written) != 0) {
    return false;
  }
  return !(S_ISREG(written.st_mode) || S_ISBLK(written.st_mode)) ||
         fsync(out) == 0;
}

// A missing slot folder is the source's to have made, once it would open:
// said only where the source is there, is no folder, and may be read. It
// is not opened here, which a pipe's writer would see.
bool say_folder_missing(const char* from, copy_job& job) {
  struct stat source;
  if (stat(from, &source) != 0) {
    return source_failed_at(job, "stat");
  }
  if (S_ISDIR(source.st_mode)) {
    errno = EISDIR;
    return source_failed_at(job, "stat");
  }
  if (faccessat(AT_FDCWD, from, R_OK, AT_EACCESS) != 0) {
    return source_failed_at(job, "faccessat");
  }
  job.folder_missing = true;
  errno = ENOENT;
  return failed_at(job, "open_slot_folder");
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
      bool missing = errno == ENOENT;
      job.folder_refused = errno == ELOOP;
      job.handles_short = out_of_descriptors();
      job.own.folder = -1;
      return missing ? say_folder_missing(from, job)
                     : failed_at(job, "open_slot_folder");
    }
    struct stat folder;
    if (fstat(fd_of(job.own.folder), &folder) == 0) {
      job.folder_id = identity_of(folder);
    }
  }
  int in = open_source(from);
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
  if (!copy_data_into_new_file(in, out)) {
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

namespace {

// In a folder others may write into (sticky), another user's file is
// replaced only by its owner or the folder's: the move would be refused
// once the gap was made. A folder that cannot be told is taken as one.
bool kept_by_sticky_folder(int folder, const struct stat& existing) {
  const uid_t me = geteuid();
  struct stat held;
  if (me == 0 || existing.st_uid == me) {
    return false;
  }
  return fstat(folder, &held) != 0 ||
         ((held.st_mode & S_ISVTX) != 0 && held.st_uid != me);
}

}  // namespace

// Anything at a slot path but a folder is replaced, never opened for
// writing: a pipe would hang the run, a device would take the backup.
bool system_disk::can_take_copy(copy_job& job, const char* to) {
  const int folder = fd_of(job.own.folder);
  struct stat existing;
  if (fstatat(folder, target_name(job, to), &existing, AT_SYMLINK_NOFOLLOW) ==
      0) {
    return !S_ISDIR(existing.st_mode) &&
           !kept_by_sticky_folder(folder, existing);
  }
  return errno == ENOENT;
}

bool system_disk::move_into_place(copy_job& job, const char* to) {
  return move_temp_file(job, target_name(job, to)) ||
         failed_at(job, "move_temp_file");
}

// Filesystems that cannot sync a folder say so; the rename itself is done.
bool system_disk::make_durable(copy_job& job) {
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
