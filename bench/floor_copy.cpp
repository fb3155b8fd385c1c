// The floor for backing up many files at once, for the benchmark: copies
// each FILE to FILE.floor the fastest safe way there is (fill every
// temporary file, flush them all from threads, rename them all, flush the
// folder once). Not a backup tool: no ring, no checks beyond errors.
//   floor_copy FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

bool fill(const char* from, int out) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved == 0) {
      break;
    }
    if (moved < 0) {
      ok = false;
      break;
    }
  }
  close(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> temps;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    names.push_back(std::string(argv[i]) + ".floor-temp");
    int fd = open(names.back().c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !fill(argv[i], fd)) {
      perror(argv[i]);
      return 1;
    }
    temps.push_back(fd);
  }
  std::vector<std::thread> flushers;
  for (int fd : temps) {
    flushers.emplace_back([fd] { fsync(fd); });
  }
  for (std::thread& flusher : flushers) {
    flusher.join();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    close(temps[i]);
    std::string to = std::string(argv[i + 1]) + ".floor";
    if (rename(names[i].c_str(), to.c_str()) != 0) {
      perror(to.c_str());
      return 1;
    }
  }
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(folder);
  close(folder);
  return 0;
}
