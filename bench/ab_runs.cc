// ab_runs: runs two programs on the same arguments in turns, A B B A, and
// records the wall time, the processor time and the peak memory of each run.
//
//   ab_runs RESULT_FILE PAIRS PROGRAM_A PROGRAM_B [ARGUMENTS...]
//
// Both programs run in the current directory with standard input from
// /dev/null and standard output to console-a.txt or console-b.txt there. PAIRS
// pairs are run, alternately A then B and B then A, so that a change in the
// machine's load falls on both alike. Each pair gives one line of RESULT_FILE:
//
//   <wall A> <cpu A> <peak KiB A> <status A> <wall B> <cpu B> <peak KiB B> <status B>
//
// Times are in seconds; cpu is user + system time of the run's every thread.
// The status is the program's exit status, or 128 + the signal that ended it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Run {
  double wall = 0;
  double cpu = 0;
  long long peak_kib = 0;
  int status = 0;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

bool run_once(char* program, char** arguments, const char* console, Run& run) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "ab_runs: fork: %s\n", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::close(in);
    ::close(out);
    arguments[0] = program;
    ::execv(program, arguments);
    std::fprintf(stderr, "ab_runs: cannot run %s: %s\n", program, std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "ab_runs: wait4: %s\n", std::strerror(errno));
      return false;
    }
  }
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
#if defined(__APPLE__)
  run.peak_kib = static_cast<long long>(usage.ru_maxrss) / 1024;  // bytes there
#else
  run.peak_kib = static_cast<long long>(usage.ru_maxrss);
#endif
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: ab_runs RESULT_FILE PAIRS PROGRAM_A PROGRAM_B [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const long pairs = std::strtol(argv[2], nullptr, 10);
  if (pairs <= 0) {
    std::fputs("ab_runs: PAIRS must be a positive number\n", stderr);
    return 2;
  }
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::fprintf(stderr, "ab_runs: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // argv[0] of each run is its program; the arguments follow.
  std::vector<char*> arguments(argv + 4, argv + argc);
  arguments.push_back(nullptr);
  for (long pair = 0; pair < pairs; ++pair) {
    Run a;
    Run b;
    const bool a_first = pair % 2 == 0;
    const bool ran = a_first ? run_once(argv[3], arguments.data(), "console-a.txt", a) &&
                                   run_once(argv[4], arguments.data(), "console-b.txt", b)
                             : run_once(argv[4], arguments.data(), "console-b.txt", b) &&
                                   run_once(argv[3], arguments.data(), "console-a.txt", a);
    if (!ran) return 1;
    std::fprintf(result, "%.6f %.6f %lld %d %.6f %.6f %lld %d\n", a.wall, a.cpu, a.peak_kib,
                 a.status, b.wall, b.cpu, b.peak_kib, b.status);
  }
  if (std::fclose(result) != 0) {
    std::fprintf(stderr, "ab_runs: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
