// peak_rss: runs a program and records its wall time and peak memory.
//
//   peak_rss RESULT_FILE PROGRAM [ARGUMENTS...]
//
// The program inherits standard input, output and error. When it has ended,
// one line goes to RESULT_FILE:
//
//   <wall seconds> <peak resident set size in KiB> <exit status>
//
// The exit status is the program's own, or 128 + the signal that ended it.
// The wall time runs from just before the fork to the end of the wait, so it
// includes starting the program. peak_rss itself exits with 0 when it could
// run the program and write the line, whatever the program's status.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: peak_rss RESULT_FILE PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const char* result_path = argv[1];

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "peak_rss: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[2], std::strerror(errno));
    ::_exit(127);
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "peak_rss: waitpid: %s\n", std::strerror(errno));
      return 1;
    }
  }
  const auto end = std::chrono::steady_clock::now();

  // The only child this process has waited for is the program.
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
#if defined(__APPLE__)
  const long long peak_kib = static_cast<long long>(usage.ru_maxrss) / 1024;  // bytes there
#else
  const long long peak_kib = static_cast<long long>(usage.ru_maxrss);  // KiB on Linux and the BSDs
#endif

  int exit_status = 0;
  if (WIFEXITED(status)) {
    exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_status = 128 + WTERMSIG(status);
  }

  std::FILE* result = std::fopen(result_path, "w");
  if (result == nullptr) {
    std::fprintf(stderr, "peak_rss: cannot write %s: %s\n", result_path, std::strerror(errno));
    return 1;
  }
  const double seconds = std::chrono::duration<double>(end - start).count();
  std::fprintf(result, "%.6f %lld %d\n", seconds, peak_kib, exit_status);
  if (std::fclose(result) != 0) {
    std::fprintf(stderr, "peak_rss: cannot write %s: %s\n", result_path, std::strerror(errno));
    return 1;
  }
  return 0;
}
