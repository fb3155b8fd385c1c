#ifndef QUOLT_PLATFORM_POSIX_POSIX_CPU_COUNT_H_
#define QUOLT_PLATFORM_POSIX_POSIX_CPU_COUNT_H_

// The CPUs this process may run on: those of its affinity mask, fewer where
// its cgroup's CPU quota allows less (a container limited to two CPUs on a
// machine of sixteen), and at least 1.
unsigned usable_cpu_count();

#endif  // QUOLT_PLATFORM_POSIX_POSIX_CPU_COUNT_H_
