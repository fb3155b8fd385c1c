#ifndef QUOLT_TESTS_CAPTURED_LINES_H_
#define QUOLT_TESTS_CAPTURED_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "backup/print_line.h"

// The lines the program prints in this process, taken where they are
// written while this lives. Each may also be marked "line: ..." in a list
// of steps, so that a test can order it among them.
class captured_lines final : public line_output {
 public:
  explicit captured_lines(std::vector<std::string>* steps = nullptr)
      : steps_(steps) {
    print_lines_through(this);
  }
  ~captured_lines() { print_lines_through(nullptr); }
  captured_lines(const captured_lines&) = delete;
  captured_lines& operator=(const captured_lines&) = delete;

  void write_line(const char* line, size_t length) override {
    taken_.append(line, length);
    if (steps_ != nullptr) {
      steps_->push_back("line: " + std::string(line, length));
    }
  }

  const std::string& text() const { return taken_; }

 private:
  std::vector<std::string>* steps_;
  std::string taken_;
};

#endif  // QUOLT_TESTS_CAPTURED_LINES_H_
