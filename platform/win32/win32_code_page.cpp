/*
 * Both conversions ask the system twice, first with no buffer for the length, then to fill a
 * string of exactly that size.
 */
#include "platform/win32/win32_code_page.h"

#include <windows.h>

std::wstring wide_from(unsigned code_page, const std::string& text) {
  int length = MultiByteToWideChar(code_page, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  // The length passed in leaves out the terminating null, so none is counted here: the two UTF-8
  // bytes of "é" give 1.
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(code_page, 0, text.data(),
                        static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

std::string narrow_to(unsigned code_page, const std::wstring& wide) {
  int length = WideCharToMultiByte(code_page, 0, wide.data(),
                                   static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  // Empty text and a failed conversion both give 0, so a caller gets an empty string for either.
  if (length > 0) {
    WideCharToMultiByte(code_page, 0, wide.data(),
                        static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
  }
  return text;
}
