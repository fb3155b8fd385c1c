#ifndef QUOLT_BACKUP_DISK_INTERFACE_H_
#define QUOLT_BACKUP_DISK_INTERFACE_H_

// The few file operations the ring needs, so that it can run against the
// platform's disk or a test's.
class disk_interface {
 public:
  // Copies the file from onto to. Either to ends up a whole copy, or it is
  // left exactly as it was and the result is false.
  virtual bool copy_file(const char* from, const char* to) = 0;
  // Deletes one file; the outcome does not matter to the caller.
  virtual void delete_file(const char* path) = 0;
  // Creates one folder, not its parents; the outcome does not matter.
  virtual void create_folder(const char* path) = 0;
  // True when path can be opened for reading. Never waits, not even for
  // a named pipe.
  virtual bool slot_taken(const char* path) = 0;

 protected:
  ~disk_interface() = default;
};

// The disk of the platform the program was built for.
disk_interface& platform_disk();

#endif  // QUOLT_BACKUP_DISK_INTERFACE_H_
