#ifndef QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_
#define QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_

// Whether Ctrl-C or Ctrl-Break has been pressed at the console.
bool win32_interrupted();

#endif  // QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_
