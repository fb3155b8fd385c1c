#include "platform/posix/posix_cpu_count.h"

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

unsigned affinity_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// Where the unified hierarchy is mounted: /sys/fs/cgroup where it is the
// only one, /sys/fs/cgroup/unified beside the older ones.
void unified_mount(char* mount, size_t size) {
  snprintf(mount, size, "/sys/fs/cgroup");
  FILE* file = fopen("/proc/self/mountinfo", "re");
  if (file == nullptr) {
    return;
  }
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS ... - TYPE SOURCE ...
  char line[1024];
  while (fgets(line, sizeof line, file) != nullptr) {
    char point[512];
    const char* kind = strstr(line, " - ");
    if (kind != nullptr && strncmp(kind + 3, "cgroup2 ", 8) == 0 &&
        sscanf(line, "%*s %*s %*s %*s %511s", point) == 1) {
      snprintf(mount, size, "%s", point);
      break;
    }
  }
  fclose(file);
}

// Where this process's cgroup keeps its CPU quota: cpu.max under the
// unified hierarchy ("0::/path" in /proc/self/cgroup), else the cpu
// controller's cfs files ("N:cpu,cpuacct:/path").
struct quota_files {
  char unified[1200] = {};
  char legacy[600] = {};
};

bool find_quota_files(quota_files& files) {
  FILE* file = fopen("/proc/self/cgroup", "re");
  if (file == nullptr) {
    return false;
  }
  char line[512];
  while (fgets(line, sizeof line, file) != nullptr) {
    line[strcspn(line, "\n")] = '\0';
    char* controllers = strchr(line, ':');
    char* path =
        controllers == nullptr ? nullptr : strchr(controllers + 1, ':');
    if (path == nullptr) {
      continue;
    }
    *path++ = '\0';
    ++controllers;
    if (controllers[0] == '\0') {
      char mount[512];
      unified_mount(mount, sizeof mount);
      snprintf(files.unified, sizeof files.unified, "%s%s/cpu.max", mount,
               path);
    } else if (strcmp(controllers, "cpu") == 0 ||
               strncmp(controllers, "cpu,", 4) == 0) {
      snprintf(files.legacy, sizeof files.legacy, "/sys/fs/cgroup/%s%s",
               controllers, path);
    }
  }
  fclose(file);
  return true;
}

long long read_number(const char* path, const char* name) {
  char whole[700];
  snprintf(whole, sizeof whole, "%s/%s", path, name);
  FILE* file = fopen(whole, "re");
  long long n = 0;
  if (file == nullptr || fscanf(file, "%lld", &n) != 1) {
    n = 0;
  }
  if (file != nullptr) {
    fclose(file);
  }
  return n;
}

// Rounded up to whole CPUs; 0 where no quota is set.
unsigned quota_count() {
  quota_files files;
  if (!find_quota_files(files)) {
    return 0;
  }
  long long quota = 0;
  long long period = 0;
  // "QUOTA PERIOD", or "max PERIOD" for none.
  FILE* file = files.unified[0] != '\0' ? fopen(files.unified, "re") : nullptr;
  if (file != nullptr) {
    if (fscanf(file, "%lld %lld", &quota, &period) != 2) {
      quota = 0;
    }
    fclose(file);
  } else if (files.legacy[0] != '\0') {
    quota = read_number(files.legacy, "cpu.cfs_quota_us");
    period = read_number(files.legacy, "cpu.cfs_period_us");
  }
  if (quota <= 0 || period <= 0) {
    return 0;
  }
  return static_cast<unsigned>((quota + period - 1) / period);
}

}  // namespace

unsigned usable_cpu_count() {
  static unsigned count = 0;
  if (count == 0) {
    unsigned cpus = affinity_count();
    unsigned quota = quota_count();
    count = quota > 0 && quota < cpus ? quota : cpus;
  }
  return count;
}
