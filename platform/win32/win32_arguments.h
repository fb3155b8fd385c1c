#ifndef QUOLT_PLATFORM_WIN32_WIN32_ARGUMENTS_H_
#define QUOLT_PLATFORM_WIN32_WIN32_ARGUMENTS_H_

#include <memory>
#include <string>
#include <vector>

// The arguments of a wide command line in the active code page, as the
// rest of the program reads them. Windows would replace a character the
// code page lacks by a look-alike, which names another file; such an
// argument is marked inexact instead, to be refused.
class code_page_arguments {
 public:
  code_page_arguments(int argc, wchar_t** wide);
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }
  const bool* inexact() const { return inexact_.get(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
  std::unique_ptr<bool[]> inexact_;
};

#endif  // QUOLT_PLATFORM_WIN32_WIN32_ARGUMENTS_H_
