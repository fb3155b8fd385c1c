#ifndef QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
#define QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_

// Where the program's code page is UTF-8 and standard output is a console,
// the console shows the run's lines as UTF-8; its own code page is put
// back at exit. Output to a file or a pipe is the UTF-8 bytes as they are.
void show_utf8_in_console();

// Puts the console's code page back, if the run changed it.
void put_back_console_code_page();

#endif  // QUOLT_PLATFORM_WIN32_WIN32_CONSOLE_H_
