#include "platform/win32/win32_arguments.h"

#include <windows.h>

#include "platform/win32/win32_code_page.h"

namespace {

// In UTF-8 every character is held; only a lone half of a surrogate pair,
// which no file name can have, is not.
std::string narrow_to_utf8(const wchar_t* wide, int wide_length, bool& exact) {
  int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide,
                                   wide_length, nullptr, 0, nullptr, nullptr);
  exact = length > 0 || wide_length == 0;
  if (!exact) {
    length = WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, nullptr, 0,
                                 nullptr, nullptr);
  }
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, &text[0], length, nullptr,
                      nullptr);
  return text;
}

// The argument in the code page, with "?" for what it cannot hold. Exact
// only when it reads back as the same characters.
std::string narrow(const wchar_t* wide, bool& exact) {
  int wide_length = static_cast<int>(wcslen(wide));
  if (GetACP() == CP_UTF8) {
    return narrow_to_utf8(wide, wide_length, exact);
  }
  BOOL defaulted = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide,
                                   wide_length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_length, &text[0],
                      length, nullptr, &defaulted);
  exact =
      !defaulted && wide_from(CP_ACP, text) ==
                        std::wstring(wide, static_cast<size_t>(wide_length));
  return text;
}

}  // namespace

code_page_arguments::code_page_arguments(int argc, wchar_t** wide)
    : inexact_(new bool[argc > 0 ? static_cast<size_t>(argc) : 1]()) {
  for (int i = 0; i < argc; ++i) {
    bool exact = true;
    texts_.push_back(narrow(wide[i], exact));
    inexact_[static_cast<size_t>(i)] = !exact;
  }
  for (std::string& text : texts_) {
    pointers_.push_back(&text[0]);
  }
  pointers_.push_back(nullptr);
}
