#ifndef QUOLT_TESTS_CAPTURED_LINES_H_
#define QUOLT_TESTS_CAPTURED_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "backup/print_line.h"

// The lines a run prints in this process through printer(), names in
// them escaped as rules say, taken where they are written. Each may also
// be marked "line: ..." in a list of steps, so that a test can order it
// among them.
class captured_lines final : public line_output {
 public:
  explicit captured_lines(const path_rules& rules,
                          std::vector<std::string>* steps = nullptr)
      : printer_(rules), steps_(steps) {
    printer_.print_lines_through(this);
    printer_.print_error_lines_through(&errors_);
  }
  captured_lines(const captured_lines&) = delete;
  captured_lines& operator=(const captured_lines&) = delete;

  void write_line(const char* line, size_t length) override {
    taken_.append(line, length);
    if (steps_ != nullptr) {
      steps_->push_back("line: " + std::string(line, length));
    }
  }

  const std::string& text() const { return taken_; }
  // What it printed on standard error: why each copy failed.
  const std::string& errors() const { return errors_.taken; }
  line_printer& printer() { return printer_; }

 private:
  struct error_lines final : line_output {
    void write_line(const char* line, size_t length) override {
      taken.append(line, length);
    }
    std::string taken;
  };

  line_printer printer_;
  error_lines errors_;
  std::vector<std::string>* steps_;
  std::string taken_;
};

#endif  // QUOLT_TESTS_CAPTURED_LINES_H_
