#ifndef QUOLT_PLATFORM_WIN32_WIN32_CODE_PAGE_H_
#define QUOLT_PLATFORM_WIN32_WIN32_CODE_PAGE_H_

#include <string>

// Text in a code page as UTF-16, and UTF-16 in a code page, as the system
// converts them: what a page lacks becomes what the system makes of it.
// One home for the conversion, shared by the program and its tests.
std::wstring wide_from(unsigned code_page, const std::string& text);
std::string narrow_to(unsigned code_page, const std::wstring& wide);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_CODE_PAGE_H_
