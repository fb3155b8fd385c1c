#ifndef QUOLT_TESTS_ON_FIRST_OPEN_H_
#define QUOLT_TESTS_ON_FIRST_OPEN_H_

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

// Waits in a thread for the first open of name in folder, then runs act.
class on_first_open {
 public:
  on_first_open(const std::filesystem::path& folder, const std::string& name,
                std::function<void()> act)
      : watch_(inotify_init1(IN_CLOEXEC)) {
    if (watch_ >= 0) {
      inotify_add_watch(watch_, folder.c_str(), IN_OPEN);
    }
    thread_ = std::thread([this, name, act] {
      alignas(struct inotify_event) char buffer[65536];
      while (!done_) {
        ssize_t got = read(watch_, buffer, sizeof buffer);
        if (got <= 0) {
          return;
        }
        for (ssize_t at = 0; at < got;) {
          auto* event = reinterpret_cast<struct inotify_event*>(buffer + at);
          if (event->len > 0 && name == event->name) {
            act();
            done_ = true;
            return;
          }
          at += static_cast<ssize_t>(sizeof *event + event->len);
        }
      }
    });
  }
  // Ends the wait, with one more open of name if it never came.
  void finish(const std::filesystem::path& folder, const std::string& name) {
    if (!done_) {
      done_ = true;
      close(open((folder / name).c_str(), O_RDONLY));
    }
    thread_.join();
    close(watch_);
  }
  bool fired() const { return done_; }

 private:
  int watch_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

#endif  // QUOLT_TESTS_ON_FIRST_OPEN_H_
