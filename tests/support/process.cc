/*
 * Runs one command to its end and collects what it prints, its exit status or the signal that
 * ended it. The parent makes two pipes and forks; the child puts them in place of its standard
 * output and error and executes the command. The parent then polls both pipes together, so a child
 * that fills one while the other is silent does not block, and reaps the child last.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace support {
namespace {

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void child(const std::filesystem::path& directory, const std::vector<char*>& argv,
                        int out_fd, int err_fd, const ProcessOptions& options) {
  auto fail = [err_fd](const char* what) {
    // Fetched before the writes, which may change errno. The message goes into the error pipe, so
    // the parent finds it in result.err with status 127.
    const char* reason = std::strerror(errno);
    (void)!write(err_fd, what, std::strlen(what));
    (void)!write(err_fd, ": ", 2);
    (void)!write(err_fd, reason, std::strlen(reason));
    (void)!write(err_fd, "\n", 1);
    _exit(127);
  };
  if (chdir(directory.c_str()) != 0) fail("chdir");
  int in_fd = open("/dev/null", O_RDONLY);
  if (in_fd < 0) fail("open /dev/null");
  // Copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execvp while the
  // original pipe ends close.
  if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) fail("dup2");
  if (options.file_size_limit) {
    // An ignored signal stays ignored across exec, and SIG_DFL undoes an ignore inherited from the
    // parent.
    signal(SIGXFSZ, options.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
    rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
  }
  execvp(argv[0], argv.data());
  fail(argv[0]);
  _exit(127);
}

// pipe2 is not everywhere (macOS has none). The runner starts one child at a
// time from one thread, so no other fork can catch the ends before they are marked.
bool close_on_exec_pipe(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
      // close may change errno, which the caller turns into its message.
      const int saved = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = saved;
      return false;
    }
  }
  return true;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& directory,
                          const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.failure = "no command";
    return result;
  }
  // execvp wants mutable, null-terminated pointers; these point into the copies, so strings must
  // not change afterwards.
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (!close_on_exec_pipe(out_pipe)) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (!close_on_exec_pipe(err_pipe)) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    return result;
  }
  if (pid == 0) child(directory, pointers, out_pipe[1], err_pipe[1], options);
  // While the parent held a write end, its reads would never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The time left is worked out anew on each pass, so steady output cannot extend the deadline.
    // Less than one millisecond truncates to 0 and counts as expired.
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // After a timeout kill, signal is normally SIGKILL and status stays -1.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

}  // namespace support
