// Preloaded into the program by the tests (LD_PRELOAD): the n-th call of fsync,
// n given by STOP_AT_SYNC, stops the process (SIGSTOP) before it syncs. A test
// waits until the program has stopped there, in the middle of a commit, and
// then acts: a signal, SIGKILL, a look at the files. Counting the calls tells
// the commits apart: each syncs its new file, renames it and syncs the folder.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  static const char* const stop_at = std::getenv("STOP_AT_SYNC");
  static int calls = 0;
  if (stop_at != nullptr && ++calls == std::atoi(stop_at)) ::raise(SIGSTOP);
  return real(fd);
}
