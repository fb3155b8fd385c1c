// The steps of one copy on POSIX. A slot's folder is the part of its path
// before the last "/"; a named destination is followed through links, and
// a device or pipe there is written into.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform_disk.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_copy_data.h"
#include "platform/posix/posix_interruptions.h"
#include "platform/posix/posix_named_destination.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_temp_file.h"

namespace {

// Filesystems such as FAT keep no modes or times, and say so in one of
// these ways; the backup is still made with what they keep. The file is
// always this run's own, so EPERM means the same.
bool set_or_filesystem_keeps_none(int result) {
  return result == 0 || errno == ENOSYS || errno == ENOTSUP ||
         errno == EOPNOTSUPP || errno == EPERM;
}

// The source as it was before it was read: the same version, but for the
// access time the read may have moved on.
bool give_source_attributes(int fd, const struct stat& source,
                            const char*& failed_call) {
  // Set-id bits are dropped: the copy may belong to someone else.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  failed_call = "fchmod";
  if (!set_or_filesystem_keeps_none(fchmod(fd, source.st_mode & 0777))) {
    return false;
  }
  failed_call = "futimens";
  return set_or_filesystem_keeps_none(futimens(fd, times));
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

// Where a copy written in place begins: what stands there, and how far
// a file that is there reaches.
struct place_of_copy {
  mode_t mode;
  off_t at;
  off_t size;
  bool appends;
};

bool note_place(int out, place_of_copy& place, const char*& failed_call) {
  struct stat found;
  int flags = fcntl(out, F_GETFL);
  failed_call = "fstat";
  if (fstat(out, &found) != 0) {
    return false;
  }
  failed_call = "fcntl";
  if (flags < 0) {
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
bool put_back(int out, const place_of_copy& place, const char*& failed_call) {
  bool file_added_to = S_ISREG(place.mode) && place.size <= place.at &&
                       only_this_copy_after(out, place);
  // What cannot be gone back over is refused as a seek on a pipe is.
  failed_call = "lseek";
  if (place.at < 0 || !(file_added_to || S_ISBLK(place.mode))) {
    errno = ESPIPE;
    return false;
  }
  if (file_added_to && ftruncate(out, place.size) != 0) {
    failed_call = "ftruncate";
    return false;
  }
  return lseek(out, place.at, SEEK_SET) == place.at;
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

}  // namespace

posix_copy::posix_copy(disk_state& run)
    : run_(run), folder_(std::make_unique<posix_folder>(run)) {
  folder_->copy_ = this;
}

posix_copy::~posix_copy() {
  discard_temp_file(folder_ != nullptr ? folder_->fd_ : -1, temp_);
  folder_.reset();
  if (source_ >= 0) {
    close(source_);
  }
}

posix_folder::~posix_folder() {
  end_turn();
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool posix_folder::open_slot_folder_of(const char* to,
                                       const char*& failed_call) {
  fd_ = open_slot_folder(to, failed_call);
  if (fd_ < 0) {
    refused_ = errno == ELOOP;
    fd_ = -1;
    return false;
  }
  struct stat folder;
  if (fstat(fd_, &folder) == 0) {
    identity_ = identity_of(folder);
  }
  return true;
}

std::unique_ptr<disk_copy> system_disk::open_copy(const char* from,
                                                  const char* to,
                                                  destination_kind kind,
                                                  open_failure& why) {
  auto copy = std::make_unique<posix_copy>(state_);
  if (copy->open(from, to, kind, why)) {
    return copy;
  }
  why.cause = copy->error();
  why.handles_short = copy->handles_short();
  if (kind == destination_kind::slot) {
    why.folder = copy->give_up_folder();
  }
  return nullptr;
}

std::unique_ptr<disk_folder> system_disk::open_folder(const char* to) {
  auto folder = std::make_unique<posix_folder>(state_);
  const char* failed_call = nullptr;
  folder->open_slot_folder_of(to, failed_call);
  return folder;
}

fill_result posix_copy::fill_failed_at(const char* call) {
  failed_at(call);
  return fill_result::failed;
}

// A missing slot folder is the source's to have made, once it would open:
// said only where the source is there, is no folder, and may be read. It
// is not opened here, which a pipe's writer would see.
bool posix_copy::say_folder_missing(const char* from, const char* folder_call,
                                    open_failure& why) {
  struct stat source;
  if (stat(from, &source) != 0) {
    return source_failed_at("stat");
  }
  if (S_ISDIR(source.st_mode)) {
    errno = EISDIR;
    return source_failed_at("stat");
  }
  if (faccessat(AT_FDCWD, from, R_OK, AT_EACCESS) != 0) {
    return source_failed_at("faccessat");
  }
  why.folder_missing = true;
  errno = ENOENT;
  return failed_at(folder_call);
}

// The slot folder comes first, so that the slots are looked up in it even
// when the source cannot be read. A pipe at either end may keep its open
// waiting, so a request to stop is let in.
bool posix_copy::open(const char* from, const char* to, destination_kind kind,
                      open_failure& why) {
  interruptible_section waiting_may_end;
  const char* call = nullptr;
  if (kind == destination_kind::slot &&
      !folder_->open_slot_folder_of(to, call)) {
    bool missing = errno == ENOENT;
    handles_short_ = out_of_descriptors();
    return missing ? say_folder_missing(from, call, why) : failed_at(call);
  }
  int in = open_source(from);
  if (in < 0) {
    handles_short_ = out_of_descriptors();
    return source_failed_at("open");
  }
  source_ = in;
  struct stat source;
  if (fstat(in, &source) != 0) {
    return source_failed_at("fstat");
  }
  if (S_ISDIR(source.st_mode)) {
    errno = EISDIR;
    return source_failed_at("open");
  }
  source_streams_ = !S_ISREG(source.st_mode);
  if (kind == destination_kind::slot) {
    // Made now where it has no name: nobody sees it, turn or none.
    temp_file_named_ = !open_anonymous_temp_file(folder_->fd_, temp_,
                                                 run_.names_anonymous_files);
  }
  handles_short_ = descriptors_short(in);
  return kind == destination_kind::slot || open_named(to, source);
}

// Where the destination led is the copy's, whatever came of it: what was
// opened is let go of with the copy.
bool posix_copy::open_named(const char* to, const struct stat& source) {
  named_place place;
  const bool opened = open_named_destination(to, source, place);
  const int error = errno;
  if (place.written_into >= 0) {
    temp_.fd = place.written_into;
    in_place_ = true;
  }
  folder_->fd_ = place.folder;
  memcpy(folder_->target_name_, place.name, sizeof place.name);
  return opened || failed(error, place.failed_call);
}

// A source that changed while it was written in place is written again
// from the same place, as a copy into a file of its own is made again.
fill_result posix_copy::fill_in_place() {
  int in = source_;
  int out = temp_.fd;
  struct stat before;
  struct stat after;
  place_of_copy place;
  const char* call = nullptr;
  if (fstat(in, &before) != 0) {
    return fill_failed_at("fstat");
  }
  if (!note_place(out, place, call) || !copy_data(in, out, call)) {
    return fill_failed_at(call);
  }
  if (fstat(in, &after) != 0) {
    return fill_failed_at("fstat");
  }
  if (same_version(before, after)) {
    return fill_result::whole;
  }
  if (!put_back(out, place, call)) {
    return fill_failed_at(call);
  }
  return lseek(in, 0, SEEK_SET) == 0 ? fill_result::torn
                                     : fill_failed_at("lseek");
}

fill_result posix_copy::fill_temp_file() {
  interruptible_section reading_may_end;
  if (in_place_) {
    return fill_in_place();
  }
  int in = source_;
  struct stat before;
  struct stat after;
  if (fstat(in, &before) != 0) {
    return fill_failed_at("fstat");
  }
  const char* call = nullptr;
  if (temp_.fd < 0 &&
      !open_temp_file(folder_->fd_, temp_, run_.names_anonymous_files, call)) {
    handles_short_ = handles_short_ || out_of_descriptors();
    return fill_failed_at(call);
  }
  int out = temp_.fd;
  if (!copy_data_into_new_file(in, out, call)) {
    return fill_failed_at(call);
  }
  if (fstat(in, &after) != 0) {
    return fill_failed_at("fstat");
  }
  if (!same_version(before, after)) {
    discard_temp_file(folder_->fd_, temp_);
    return lseek(in, 0, SEEK_SET) == 0 ? fill_result::torn
                                       : fill_result::failed;
  }
  return give_source_attributes(out, before, call) ? fill_result::whole
                                                   : fill_failed_at(call);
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

const char* posix_folder::name_for(const char* to) const {
  return target_name_[0] != '\0' ? target_name_ : name_in_folder(to);
}

// Anything at a slot path but a folder is replaced, never opened for
// writing: a pipe would hang the run, a device would take the backup.
bool posix_folder::can_take_copy(const char* to) {
  struct stat existing;
  if (fstatat(fd_, name_for(to), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return !S_ISDIR(existing.st_mode) && !kept_by_sticky_folder(fd_, existing);
  }
  return errno == ENOENT;
}

bool posix_copy::move_into_place(const char* to) {
  const char* call = nullptr;
  return move_temp_file(folder_->fd_, temp_, folder_->name_for(to), call) ||
         failed_at(call);
}

// Filesystems that cannot sync a folder say so; the rename itself is done.
bool posix_folder::make_durable() {
  return fsync(fd_) == 0 || errno == EINVAL || errno == ENOTSUP ||
         failed(errno, "fsync");
}

bool posix_copy::make_durable() {
  if (in_place_) {
    return flush_written_in_place(temp_.fd) || failed_at("fsync");
  }
  if (folder_->make_durable()) {
    return true;
  }
  error_ = folder_->error();
  folder_->forget_error();
  return false;
}
