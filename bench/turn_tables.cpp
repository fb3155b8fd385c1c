// The folder's turn: what it costs one backup, and how fast runs waiting
// for a busy folder are served once it is let go.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "backup/backup_batch.h"
#include "backup/path_buffer.h"
#include "backup/run_settings.h"
#include "backup/split_path.h"
#include "backup/turn_wait.h"
#include "bench/tables.h"

extern char** environ;

namespace {

// One backup in-process into an empty default ring, with stdout silenced.
double time_backup(disk_interface& disk, const fs::path& folder) {
  run_settings settings;
  backup_target target;
  copy_path(target.source_path, (folder / "castle.map").c_str());
  split_folder(the_disk().rules(), target.source_path, target.source_dir);
  copy_path(target.source_name, "castle");
  copy_path(target.backup_ext, "map");
  auto start = clock_type::now();
  backup_batch batch(settings, disk);
  batch.add(target);
  batch.make_pending_copies();
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  fs::remove(folder / "castle0001.map");
  return seconds;
}

// The folder's turn alone, taken on a copy opened in the folder; letting
// go of it is closing a descriptor the copy closes anyway.
double time_turn(const fs::path& folder) {
  std::string source = (folder / "castle.map").string();
  std::string slot = (folder / "castle0001.map").string();
  open_failure why;
  std::unique_ptr<disk_copy> copy = the_disk().open_copy(
      source.c_str(), slot.c_str(), destination_kind::slot, why);
  if (copy == nullptr) {
    return 0;
  }
  auto start = clock_type::now();
  copy->folder().take_turn(turn_wait_seconds());
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  copy.reset();
  return seconds;
}

}  // namespace

// What taking turns costs one small backup: the backup against the same
// backup less the turn's own time, measured right after it.
void bench_turn(const fs::path& work) {
  fs::path folder = work / "turn";
  fs::create_directories(folder);
  write_random_file(folder / "castle.map", 4096);
  comparison times;
  fflush(stdout);
  int kept_stdout = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (int rep = 0; rep < 201; ++rep) {
    double with = time_backup(the_disk(), folder);
    double bare = with - time_turn(folder);
    times.add(with, bare, bare);
  }
  fflush(stdout);
  dup2(kept_stdout, 1);
  close(kept_stdout);
  close(null);
  print_pair_table(
      "5. The folder's turn: one 4 KiB backup into an empty default ring, "
      "in-process, against the same backup less the turn's own time (taken "
      "alone on the folder right after it)",
      "backup", "with the turn", "less the turn");
  times.print_pair_row("4 KiB", 1.05);
  fs::remove_all(folder);
}

// Sixteen runs that wait for one busy folder at once, then the folder is
// let go: how long until the last of them is done, and how far apart the
// first and the last are served. A run that polls sleeps while the folder
// is free; one that waits in the kernel is woken when it is let go.
void bench_turn_order(const std::string& quolt, const fs::path& work) {
  constexpr size_t RUNS = 16;
  constexpr int REPEATS = 7;
  const fs::path folder = work / "turn-order";
  std::vector<double> lasts;
  std::vector<double> spreads;
  for (int repeat = 0; repeat < REPEATS; ++repeat) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (size_t i = 0; i < RUNS; ++i) {
      write_random_file(folder / ("castle.s" + std::to_string(i)), 4096);
    }
    int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    flock(held, LOCK_EX);
    for (size_t i = 0; i < RUNS; ++i) {
      const std::string source = "castle.s" + std::to_string(i);
      std::vector<char*> argv = {
          const_cast<char*>(quolt.c_str()), const_cast<char*>("-ext"),
          const_cast<char*>("bak"), const_cast<char*>(source.c_str()), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
      pid_t pid;
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
    }
    // Long enough for every run to be waiting, and for the pollers' pauses
    // to have grown as they do in a long wait.
    usleep(500000);
    auto released = clock_type::now();
    close(held);
    std::vector<double> finished;
    for (size_t done = 0; done < RUNS; ++done) {
      int status;
      wait(&status);
      finished.push_back(
          std::chrono::duration<double>(clock_type::now() - released).count());
    }
    lasts.push_back(finished.back());
    spreads.push_back(finished.back() - finished.front());
  }
  printf(
      "\n10. %zu runs waiting at once for one busy folder, once it is let "
      "go: until the last is done, and from the first done to the last\n\n",
      RUNS);
  printf("| until the last | first to last |\n|---|---|\n");
  printf("| %s | %s |\n", range(summarise(lasts)).c_str(),
         range(summarise(spreads)).c_str());
  fs::remove_all(folder);
}
