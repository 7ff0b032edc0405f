// Preloaded into the program by the tests (LD_PRELOAD) to catch a run at a
// chosen moment or to make the system refuse one thing:
// - STOP_AT_SYNC=n: the n-th call of fsync stops the process (SIGSTOP) before
//   it syncs. A test waits until the program has stopped there, in the middle
//   of a commit, and then acts: a signal, SIGKILL, a look at the files.
//   Counting the calls tells the commits apart: each syncs its new file,
//   renames it and syncs the folder.
// - STOP_AT_WRITE_TO=name: the first write to a file of that name stops the
//   process before it writes.
// - FAIL_FOLDER_SYNC=1: fsync of a folder fails, as on a disk that went away.
// - STOP_AFTER_LINK=1: the process stops once linkat has given a new file a
//   name, before the rename puts it in place.
// - FAIL_LINK_BY_DESCRIPTOR=1: linkat of a descriptor (AT_EMPTY_PATH) fails,
//   as it does for an ordinary user on Linux before 6.10.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool setting_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real_fsync = real<Fsync>("fsync");
  static const char* const stop_at = std::getenv("STOP_AT_SYNC");
  static const bool fail_folders = setting_on("FAIL_FOLDER_SYNC");
  static int calls = 0;
  if (stop_at != nullptr && ++calls == std::atoi(stop_at)) ::raise(SIGSTOP);
  struct stat file {};
  if (fail_folders && ::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) {
    errno = EIO;
    return -1;
  }
  return real_fsync(fd);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real_write = real<Write>("write");
  static const char* const stop_at = std::getenv("STOP_AT_WRITE_TO");
  static bool stopped = false;
  if (stop_at != nullptr && !stopped) {
    char link[64];
    char shown[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, shown, sizeof shown - 1);
    const size_t wanted = std::strlen(stop_at);
    if (length > static_cast<ssize_t>(wanted)) {
      shown[length] = '\0';
      const char* end = shown + length - wanted;
      if (end[-1] == '/' && std::strcmp(end, stop_at) == 0) {
        stopped = true;
        ::raise(SIGSTOP);
      }
    }
  }
  return real_write(fd, bytes, size);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const Linkat real_linkat = real<Linkat>("linkat");
  static const bool fail_descriptors = setting_on("FAIL_LINK_BY_DESCRIPTOR");
  static const bool stop_after_link = setting_on("STOP_AFTER_LINK");
#if defined(AT_EMPTY_PATH)
  if (fail_descriptors && (flags & AT_EMPTY_PATH) != 0) {
    errno = ENOENT;
    return -1;
  }
#endif
  const int linked = real_linkat(from_folder, from, to_folder, to, flags);
  if (linked == 0 && stop_after_link) ::raise(SIGSTOP);
  return linked;
}
