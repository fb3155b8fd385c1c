#ifndef QUOLT_TESTS_CAPTURED_LINES_H_
#define QUOLT_TESTS_CAPTURED_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "backup/print_line.h"

// The lines the program prints in this process, taken where they are
// written while this lives. Each may also be marked "line: ..." in a list
// of steps, so that a test can order it among them.
class captured_lines {
 public:
  explicit captured_lines(std::vector<std::string>* steps = nullptr) {
    text_ = &taken_;
    steps_ = steps;
    print_lines_through(take);
  }
  ~captured_lines() {
    print_lines_through(nullptr);
    text_ = nullptr;
    steps_ = nullptr;
  }
  captured_lines(const captured_lines&) = delete;
  captured_lines& operator=(const captured_lines&) = delete;

  const std::string& text() const { return taken_; }

 private:
  static void take(const char* line, size_t length) {
    text_->append(line, length);
    if (steps_ != nullptr) {
      steps_->push_back("line: " + std::string(line, length));
    }
  }

  static inline std::string* text_ = nullptr;
  static inline std::vector<std::string>* steps_ = nullptr;
  std::string taken_;
};

#endif  // QUOLT_TESTS_CAPTURED_LINES_H_
