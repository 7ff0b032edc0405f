/*
 * Forks, turns the child into the program and collects its two output streams through pipes until
 * both end or the deadline passes. run_child prepares everything that allocates memory before the
 * fork, become_program redirects and executes in the child, and drain reads in the parent. The
 * child is then reaped, also after a kill, and its wait status is split into exit status and
 * signal.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace io_faults {
namespace {

// Reports a failure in the child after fork. The text arrives in ChildResult::err with status 127,
// while failure stays empty. _exit skips the exit handlers and stdio buffers inherited from the
// parent, which exit would run and flush a second time.
[[noreturn]] void give_up(int err_fd, const char* what) {
  (void)!write(err_fd, what, std::strlen(what));
  _exit(127);
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void become_program(const std::filesystem::path& directory, char* const* argv,
                                 int out_fd, int err_fd, std::optional<unsigned long> limit) {
  auto fail = [err_fd](const char* what) { give_up(err_fd, what); };
  // Comes before execv, so a relative argv[0] is looked up from this directory.
  if (chdir(directory.c_str()) != 0) fail("chdir failed\n");
  const int in_fd = open("/dev/null", O_RDONLY);
  // The pipe ends are close-on-exec, but the copies dup2 makes are not, so 1 and 2 stay open in
  // the program.
  if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
    fail("redirection failed\n");
  }
  if (limit) {
    // An ignored signal stays ignored across exec, unlike one with a handler, so this still holds
    // in the program.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{*limit, *limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) fail("setrlimit failed\n");
  }
  execv(argv[0], argv);
  give_up(err_fd, "exec failed\n");
}

// Reads both pipes to their ends; false when the deadline passed first.
bool drain(int out_fd, int err_fd, ChildResult& result,
           std::chrono::steady_clock::time_point deadline) {
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other once that is full.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // Worked out anew each round, so that interruptions and small pieces of output do not extend
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors and clears their revents, so a finished pipe is not read
        // again.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  return true;
}

}  // namespace

ChildResult run_child(const std::filesystem::path& directory, const std::vector<std::string>& argv,
                      std::optional<unsigned long> file_size_limit, int kill_after_seconds) {
  ChildResult result;
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  // execv wants writable char pointers, so they point into the local copy, which must not change
  // from here on.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.failure = std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.failure = std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0)
    become_program(directory, pointers.data(), out_pipe[1], err_pipe[1], file_size_limit);
  // The parent has to drop its write ends, or the pipes would never report their end and drain
  // would wait for the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    result.failure = std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kill_after_seconds);
  if (!drain(out_pipe[0], err_pipe[0], result, deadline)) {
    kill(pid, SIGKILL);
    result.failure = "killed: still running after " + std::to_string(kill_after_seconds) + " s";
  }
  close(out_pipe[0]);
  close(err_pipe[0]);

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // A child either exited or was ended by a signal, so the other field keeps its default, -1 or 0.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

}  // namespace io_faults
