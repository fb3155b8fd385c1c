#include "platform/posix/posix_named_destination.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int MOST_LINKS = 40;
constexpr int WRITE_FLAGS = O_WRONLY | O_NOCTTY | O_CLOEXEC;

// A destination refused though every call succeeded, with the error the
// system gives that refusal elsewhere (the source itself is no valid
// destination), so that the reason can be said, and the call whose answer
// refused it.
bool refused_as(int error, const char* call, named_place& place) {
  errno = error;
  place.failed_call = call;
  return false;
}

// Keeps the call that failed; false, for the step to return.
bool failed_at(const char* call, named_place& place) {
  place.failed_call = call;
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_own_descriptor_folder(int folder) {
  struct stat here;
  struct stat own;
  if (fstat(folder, &here) != 0) {
    return false;
  }
  return (stat("/proc/self/fd", &own) == 0 && same_file(here, own)) ||
         (stat("/proc/thread-self/fd", &own) == 0 && same_file(here, own));
}

// Exec closes every descriptor marked close-on-exec, and the program marks
// each of its own so: one without the mark was handed to it at its start.
bool handed_over_for_writing(int fd) {
  int marks = fcntl(fd, F_GETFD);
  int flags = fcntl(fd, F_GETFL);
  return marks >= 0 && (marks & FD_CLOEXEC) == 0 && flags >= 0 &&
         (flags & O_ACCMODE) != O_RDONLY;
}

// The descriptor that name in a descriptor folder stands for; -1 where the
// name is not a number.
int descriptor_named(const char* name) {
  if (name[0] < '0' || name[0] > '9') {
    return -1;
  }
  char* end = nullptr;
  long number = strtol(name, &end, 10);
  return *end == '\0' && number <= INT_MAX ? static_cast<int>(number) : -1;
}

// Written into as it stands, once it is known to be another file than the
// source; a file reached by its name is emptied only then.
bool write_in_place(int out, const char* opened_by, const struct stat& source,
                    bool empty_file, named_place& place) {
  if (out < 0) {
    return failed_at(opened_by, place);
  }
  place.written_into = out;
  struct stat found;
  if (fstat(out, &found) != 0) {
    return failed_at("fstat", place);
  }
  if (same_file(found, source) || S_ISDIR(found.st_mode)) {
    return refused_as(S_ISDIR(found.st_mode) ? EISDIR : EINVAL, "fstat", place);
  }
  return !empty_file || !S_ISREG(found.st_mode) || ftruncate(out, 0) == 0 ||
         failed_at("ftruncate", place);
}

// A link of /proc leads to an object, which may have no name left that
// could be replaced: it is written into. A descriptor of the process's
// own is written through only where it was handed over open for writing,
// so that the copy lands where that stream stands; any other descriptor
// of the program's is its own file, perhaps the very source. Standard
// input is for reading, though a terminal or 0<> leaves it open for
// writing too.
bool write_where_proc_link_leads(int folder, const char* name,
                                 const struct stat& source,
                                 named_place& place) {
  if (is_own_descriptor_folder(folder)) {
    int own = descriptor_named(name);
    if (own <= STDIN_FILENO || !handed_over_for_writing(own)) {
      return refused_as(EBADF, "fcntl", place);
    }
    return write_in_place(fcntl(own, F_DUPFD_CLOEXEC, 0), "fcntl", source,
                          false, place);
  }
  return write_in_place(openat(folder, name, WRITE_FLAGS), "openat", source,
                        true, place);
}

// The file at name in folder, or the new one made there, is replaced.
bool replace_in(int folder, const char* name, named_place& place) {
  if (!copy_path(place.name, name)) {
    // Too long for the run, as for the kernel's open.
    return refused_as(ENAMETOOLONG, "openat", place);
  }
  place.folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  return place.folder >= 0 || failed_at("fcntl", place);
}

// What stands at name in folder, not a link, decides: a file is replaced,
// a device or a pipe is the user's choice of sink and is written into, if
// it is still no link when opened. The source is never its own destination.
bool take_what_stands(int folder, const char* name, const struct stat& found,
                      const struct stat& source, named_place& place) {
  if (S_ISDIR(found.st_mode) || same_file(found, source)) {
    return refused_as(S_ISDIR(found.st_mode) ? EISDIR : EINVAL, "fstatat",
                      place);
  }
  if (!S_ISREG(found.st_mode)) {
    return write_in_place(openat(folder, name, WRITE_FLAGS | O_NOFOLLOW),
                          "openat", source, false, place);
  }
  return replace_in(folder, name, place);
}

// Where a link whose text is text, at name in folder, leads: the folder
// that text names, from folder, and the name it ends in.
bool step_through_link(int& folder, char* name, const char* text,
                       named_place& place) {
  int next = open_folder_of_at(folder, text, place.failed_call);
  close(folder);
  folder = next;
  const char* last = name_in_folder(text);
  memmove(name, last, strlen(last) + 1);
  return folder >= 0;
}

// Follows name in folder, which it owns, to what it leads to.
bool open_from(int& folder, char* name, const struct stat& source,
               named_place& place) {
  for (int links = 0; name[0] != '\0'; ++links) {
    struct stat found;
    if (fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT && links == 0 ? replace_in(folder, name, place)
                                           : failed_at("fstatat", place);
    }
    if (!S_ISLNK(found.st_mode)) {
      return take_what_stands(folder, name, found, source, place);
    }
    char text[PATH_MAX];
    if (!read_followable_link(folder, name, text, sizeof text,
                              place.failed_call)) {
      return false;
    }
    if (on_proc(folder)) {
      return write_where_proc_link_leads(folder, name, source, place);
    }
    if (links == MOST_LINKS) {
      return refused_as(ELOOP, "openat", place);
    }
    if (!step_through_link(folder, name, text, place)) {
      return false;
    }
  }
  // The last link's text ends in "/": it names a folder.
  return refused_as(EISDIR, "openat", place);
}

}  // namespace

bool open_named_destination(const char* to, const struct stat& source,
                            named_place& place) {
  char name[PATH_MAX];
  const char* last = name_in_folder(to);
  size_t length = strlen(last);
  int folder = open_folder_of_at(AT_FDCWD, to, place.failed_call);
  if (folder < 0) {
    return false;
  }
  if (length >= sizeof name) {
    close(folder);
    return refused_as(ENAMETOOLONG, "openat", place);
  }
  memcpy(name, last, length + 1);
  bool opened = open_from(folder, name, source, place);
  if (folder >= 0) {
    close(folder);
  }
  return opened;
}
