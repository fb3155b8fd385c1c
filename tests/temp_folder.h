#ifndef QUOLT_TESTS_TEMP_FOLDER_H_
#define QUOLT_TESTS_TEMP_FOLDER_H_

#include <filesystem>
#include <set>
#include <string>

// A new, empty folder of the test's own, removed with everything in it.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of name inside the folder, as a string.
  std::string at(const std::string& name) const;
  // Names of every entry in the folder, dot files included.
  std::set<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& content);
// The file's bytes; "<missing>" when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

#ifndef _WIN32
// Binds a Unix socket at path, which stays when the socket is closed.
bool make_socket(const std::string& path);
#endif

#endif  // QUOLT_TESTS_TEMP_FOLDER_H_
