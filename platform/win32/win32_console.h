#ifndef QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
#define QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_

// Where the program's code page is UTF-8 and standard output is a console,
// the run's lines go to the console as the characters they are, whatever
// the console's code page; to a file or a pipe they are the UTF-8 bytes.
void print_to_console_in_utf8();

#endif  // QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
