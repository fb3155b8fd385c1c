// Path decomposition on any bytes: the parts join back to the path, and
// nothing is read past its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backup/disk_interface.h"
#include "backup/path_buffer.h"
#include "backup/split_path.h"
#include "platform/posix/posix_path_rules.h"

namespace {

void check(bool condition) {
  if (!condition) {
    abort();
  }
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  if (length >= PATH_BUF_SIZE) {
    return 0;
  }
  // Exactly as long as the path, so that ASan sees any read past its end.
  char* path = static_cast<char*>(malloc(length + 1));
  memcpy(path, data, length);
  path[length] = '\0';

  char dir[PATH_BUF_SIZE];
  split_folder(posix_path_rules(), path, dir);
  const char* name = split_name(posix_path_rules(), path);
  check(std::string(dir) + name == path);
  check(strpbrk(name, "/\\") == nullptr);
  check(dir[0] == '\0' || is_separator(dir[strlen(dir) - 1]));

  char* cut = static_cast<char*>(malloc(length + 1));
  memcpy(cut, path, length + 1);
  const char* ext = cut_extension(posix_path_rules(), cut);
  if (strlen(cut) == length) {
    check(ext[0] == '\0');
  } else {
    // The dot was cut: name, dot and extension give the path back.
    check(std::string(cut) + "." + ext == path);
    check(strlen(cut) > 0);
    // It was the last dot.
    check(strchr(ext, '.') == nullptr);
  }
  free(cut);
  free(path);
  return 0;
}
