/*
 * Gives a test a randomly named folder under the system's temporary directory, with helpers to
 * write, read and look for files. The constructor creates the folder, the other members work from
 * its stored path, and the destructor removes it. Creating and listing throw on failure, while
 * removal ignores errors, since a destructor must not throw.
 */
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

temp_folder::temp_folder() {
  std::random_device seed;
  // The clock is mixed in because random_device may yield the same sequence in every process on
  // some implementations.
  std::mt19937_64 random(
      seed() ^
      static_cast<uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    std::ostringstream name;
    name << "quolt-test-" << std::hex << random();
    path_ = fs::temp_directory_path() / name.str();
    // False means that a folder of this name already exists, so another name is tried; other
    // errors throw and end the loop.
    if (fs::create_directory(path_)) {
      return;
    }
  }
}

temp_folder::~temp_folder() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left out because fs::permissions follows them and would change a folder outside
    // this one. The walk enters a folder only at the next increment, after its permissions have
    // been opened.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string temp_folder::at(const std::string& name) const {
  return (path_ / name).string();
}

std::set<std::string> temp_folder::entries() const {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void write_file(const std::string& path, const std::string& content) {
  // Binary mode keeps Windows from turning "\n" into "\r\n", so the bytes on disk equal content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling link counts as existing. So does a
  // path whose status fails for a reason other than being absent.
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

#ifndef _WIN32
bool make_socket(const std::string& path) {
  sockaddr_un address = {};
  // A path as long as sun_path is refused too: copy writes no terminator, so one of the zeroed
  // bytes must remain to end the string.
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    return false;
  }
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  bool bound =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}
#endif
