// Loaded into a program with LD_PRELOAD, it records each folder that the program makes with
// mkdir or mkdtemp, with the mode the folder has at the moment it exists, before the program
// can change it: a line "MODE PATH" (MODE in octal) a folder, appended to the file that
// $VORNSYNC_CREATION_LOG names. The dry run's test uses it to see that the scratch folder is
// never, not even for a moment, open to other users.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Record(const char* path) {
  const char* log = std::getenv("VORNSYNC_CREATION_LOG");
  struct stat status;
  if (log == nullptr || stat(path, &status) != 0) return;
  char line[4200];
  const int length = std::snprintf(line, sizeof line, "%o %s\n",
                                   static_cast<unsigned>(status.st_mode & 07777), path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof line) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(length)) < 0) {
    // Nothing to do: the test sees that the line is missing.
  }
  close(fd);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
  static const auto next = Next<int (*)(const char*, mode_t)>("mkdir");
  const int result = next(path, mode);
  if (result == 0) Record(path);
  return result;
}

extern "C" __attribute__((visibility("default"))) char* mkdtemp(char* name) {
  static const auto next = Next<char* (*)(char*)>("mkdtemp");
  char* result = next(name);
  if (result != nullptr) Record(result);
  return result;
}
