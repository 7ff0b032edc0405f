#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
// openpty's header differs from system to system.
#if defined(__APPLE__) || defined(__NetBSD__) || defined(__OpenBSD__)
#include <util.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <libutil.h>
#else
#include <pty.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace terminal {
namespace {

// Only a guard against a program that hangs; nothing here measures time.
constexpr std::chrono::seconds kGuard{60};
constexpr int kPipeSize = 4096;

using Clock = std::chrono::steady_clock;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_flag(int fd, int flag) {
  const int flags = ::fcntl(fd, F_GETFL);
  check(flags >= 0 && ::fcntl(fd, F_SETFL, flags | flag) == 0, "fcntl");
}

void close_on_exec(int fd) { check(::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0, "fcntl"); }

// Appends what `fd` has now, or with `once` what one read gives; false at its
// end (or, for a terminal master, once the other side is closed and everything
// has been read).
bool read_available(int fd, std::string& into, bool once = false) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      if (once) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Waits up to timeout_ms for either descriptor (-1 for none) to be readable.
// select, not poll: macOS poll does not take terminal devices.
void wait_readable(int first, int second, int timeout_ms, bool& first_ready, bool& second_ready) {
  fd_set readable;
  FD_ZERO(&readable);
  for (int fd : {first, second}) {
    if (fd >= 0) FD_SET(fd, &readable);
  }
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const bool any = ::select(std::max(first, second) + 1, &readable, nullptr, nullptr, &timeout) > 0;
  first_ready = any && first >= 0 && FD_ISSET(first, &readable);
  second_ready = any && second >= 0 && FD_ISSET(second, &readable);
}

int bytes_in_pipe(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// The state letter of a process: S while it sleeps in a system call, T while
// stopped, '?' when it cannot be told. Linux has it in /proc/<pid>/stat; macOS
// and the BSDs (most without /proc) have it from ps, which tells a sleep of
// more than some 20 seconds as I.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (stat) {
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size()) return text[close + 2];
  }
  const std::string command = "ps -o state= -p " + std::to_string(pid) + " 2>/dev/null";
  FILE* ps = ::popen(command.c_str(), "r");
  if (ps == nullptr) return '?';
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, ps) != nullptr;
  const bool ok = ::pclose(ps) == 0 && read;
  const char* state = line;
  while (*state == ' ') ++state;
  if (!ok || *state < 'A' || *state > 'Z') return '?';
  return *state == 'I' ? 'S' : *state;
}

// Whether the process sleeps in a write to its standard output, by the
// system call that /proc/<pid>/syscall shows (its number, then its arguments).
bool writing_output(pid_t pid) {
#ifdef SYS_write
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptor;
  return static_cast<bool>(call >> number >> descriptor) && number == SYS_write &&
         descriptor == "0x1";
#else
  (void)pid;
  return false;
#endif
}

// The shell of Launch::job_control: it puts the program in a process group of
// its own in the foreground, tells the test its process, and mirrors how it
// ends. When the program stops, the shell takes the terminal back and waits for
// the test's word: 'f' continues it in the foreground, 'b' in the background.
[[noreturn]] void be_shell(const std::vector<char*>& argv, int commands, int told) {
  int go[2];
  if (::pipe(go) != 0) ::_exit(127);
  const pid_t job = ::fork();
  if (job < 0) ::_exit(127);
  if (job == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    char byte;
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(job, job);
  ::signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the background
  ::tcsetpgrp(STDIN_FILENO, job);
  ::close(go[1]);  // the program starts in the foreground
  (void)!::write(told, &job, sizeof job);
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(127);
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::kill(::getpid(), WTERMSIG(status));
      ::_exit(127);
    }
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    char word = 0;
    if (::read(commands, &word, 1) != 1) {
      ::kill(job, SIGKILL);
      ::_exit(127);
    }
    if (word == 'f') ::tcsetpgrp(STDIN_FILENO, job);
    ::kill(-job, SIGCONT);
  }
}

[[noreturn]] void become_program(const Launch& launch, int slave, int out,
                                 const std::vector<char*>& argv, int commands, int told) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDERR_FILENO);
  ::dup2(out, STDOUT_FILENO);
  // The test runner's signal settings are not the user's.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &plain, nullptr);
  if (launch.hangup_ignored) ::signal(SIGHUP, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A quit signal must not leave a core file among the test's files.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::chdir(launch.directory.c_str()) != 0) ::_exit(127);
  if (launch.term.empty()) {
    ::unsetenv("TERM");
  } else {
    ::setenv("TERM", launch.term.c_str(), 1);
  }
  if (launch.job_control) be_shell(argv, commands, told);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

Session::Session(const Launch& launch) : output_kind_(launch.output) {
  ::signal(SIGPIPE, SIG_IGN);  // a FIFO the program has closed must not end the test
  check(::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0, "openpty");
  close_on_exec(master_);
  close_on_exec(slave_);
  set_flag(master_, O_NONBLOCK);
  if (launch.set_up_mode != nullptr) {
    termios mode{};
    check(::tcgetattr(slave_, &mode) == 0, "tcgetattr");
    launch.set_up_mode(mode);
    check(::tcsetattr(slave_, TCSANOW, &mode) == 0, "tcsetattr");
  }

  if (!launch.typed_ahead.empty()) {
    type(launch.typed_ahead);
    const char last = launch.typed_ahead.back();
    const auto deadline = Clock::now() + kGuard;
    while ((terminal_text_.empty() || terminal_text_.back() != last) && Clock::now() < deadline) {
      pump(20, false);
    }
    terminal_text_.clear();
  }
  check(::tcgetattr(slave_, &mode_before_) == 0, "tcgetattr");

  int out = slave_;
  int pipe_write = -1;
  if (output_kind_ == Output::kPipe) {
    int ends[2];
    check(::pipe(ends) == 0, "pipe");
    pipe_ = ends[0];
    pipe_write = ends[1];
    close_on_exec(pipe_);
    close_on_exec(pipe_write);
    set_flag(pipe_, O_NONBLOCK);
#ifdef F_SETPIPE_SZ
    ::fcntl(pipe_, F_SETPIPE_SZ, kPipeSize);
#endif
    out = pipe_write;
  } else if (output_kind_ == Output::kFile) {
    output_file_ = launch.directory.string() + ".out";
    out = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(out >= 0, "open");
  }

  const std::string program = KESTRINE_TERMINAL_PROGRAM;
  std::vector<std::string> words{program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int commands[2] = {-1, -1};
  int told[2] = {-1, -1};
  if (launch.job_control) {
    check(::pipe(commands) == 0 && ::pipe(told) == 0, "pipe");
    for (int fd : {commands[1], told[0]}) close_on_exec(fd);
  }
  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) become_program(launch, slave_, out, argv, commands[0], told[1]);
  if (out != slave_) ::close(out);
  program_ = pid_;
  if (launch.job_control) {
    ::close(commands[0]);
    ::close(told[1]);
    shell_commands_ = commands[1];
    pid_t job = -1;
    const bool known = ::read(told[0], &job, sizeof job) == sizeof job;
    ::close(told[0]);
    check(known, "the shell's job");
    program_ = job;
  }
}

Session::~Session() {
  if (pid_ > 0 && !ended_) {
    if (program_ != pid_) ::kill(program_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, slave_, pipe_, shell_commands_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Session::can_hold() {
#ifdef F_GETPIPE_SZ
  int ends[2];
  if (::pipe(ends) != 0) return false;
  ::fcntl(ends[0], F_SETPIPE_SZ, kPipeSize);
  const int size = ::fcntl(ends[0], F_GETPIPE_SZ);
  ::close(ends[0]);
  ::close(ends[1]);
  // Each phase of the large universe writes some 13 kB of progress.
  return size > 0 && size <= 8192 && knows_state() && std::ifstream("/proc/self/syscall").good();
#else
  // The pipe's size cannot be set.
  return false;
#endif
}

bool Session::knows_state() {
  static const bool known = process_state(::getpid()) != '?';
  return known;
}

void Session::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      check(false, "write");
    } else {
      pump(20, !held_);
    }
  }
}

void Session::hang_up() {
  ::close(master_);
  master_ = -1;
}

void Session::pump(int timeout_ms, bool read_pipe) {
  bool terminal_ready = false;
  bool pipe_ready = false;
  wait_readable(master_, read_pipe ? pipe_ : -1, timeout_ms, terminal_ready, pipe_ready);
  if (terminal_ready) read_available(master_, terminal_text_);
  // One pipe-full at a time: read_until() must see its text before the program
  // gets further than one pipe-full past it.
  if (pipe_ready && !read_available(pipe_, pipe_text_, true)) {
    ::close(pipe_);
    pipe_ = -1;
  }
}

bool Session::running() {
  if (ended_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // The terminal as the program left it; then, without line buffering, whatever
  // codes are still queued (a partial line counts only that way).
  ::tcgetattr(slave_, &mode_after_);
  termios raw = mode_after_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ::tcsetattr(slave_, TCSANOW, &raw);
  ::ioctl(slave_, FIONREAD, &input_left_);
  return false;
}

const std::string& Session::stdout_text() const {
  return output_kind_ == Output::kPipe ? pipe_text_ : terminal_text_;
}

bool Session::read_until(std::string_view text) {
  held_ = false;
  const auto deadline = Clock::now() + kGuard;
  while (stdout_text().find(text) == std::string::npos) {
    if (!running() || Clock::now() > deadline) {
      pump(0, true);
      return stdout_text().find(text) != std::string::npos;
    }
    pump(20, true);
  }
  return true;
}

bool Session::hold() {
  held_ = true;
  // Progress is written out in batches; the program is held as soon as one
  // does not fit in the pipe any more, asleep in that write.
  const auto deadline = Clock::now() + kGuard;
  while (running() && Clock::now() < deadline) {
    if (bytes_in_pipe(pipe_) > 0 && process_state(program_) == 'S' && writing_output(program_))
      return true;
    pump(5, false);
  }
  return false;
}

bool Session::wait_until_blocked(int drained) {
  if (!knows_state()) return false;
  const auto deadline = Clock::now() + kGuard;
  while (running() && Clock::now() < deadline) {
    if ((drained < 0 || bytes_in_pipe(drained) == 0) && process_state(program_) == 'S') return true;
    pump(5, !held_);
  }
  return false;
}

bool Session::wait_until_stopped() {
  if (!knows_state()) return false;
  const auto deadline = Clock::now() + kGuard;
  while (running() && Clock::now() < deadline) {
    if (process_state(program_) == 'T') return true;
    pump(5, !held_);
  }
  return false;
}

void Session::continue_in_foreground() { check(::write(shell_commands_, "f", 1) == 1, "write"); }
void Session::continue_in_background() { check(::write(shell_commands_, "b", 1) == 1, "write"); }

termios Session::mode_now() const {
  termios mode{};
  check(::tcgetattr(slave_, &mode) == 0, "tcgetattr");
  return mode;
}

void Session::set_mode(const termios& mode) {
  check(::tcsetattr(slave_, TCSANOW, &mode) == 0, "tcsetattr");
}

int Session::input_queued() const { return bytes_in_pipe(slave_); }

bool Session::wait_for_input_queued(int count) {
  const auto deadline = Clock::now() + kGuard;
  while (input_queued() != count) {
    if (Clock::now() > deadline) return false;
    pump(5, !held_);
  }
  return true;
}

int Session::finish() {
  held_ = false;
  const auto deadline = Clock::now() + kGuard;
  while (running()) {
    if (Clock::now() > deadline) {
      if (program_ != pid_) ::kill(program_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      ended_ = true;
      status_ = -1;
      break;
    }
    pump(20, true);
  }
  // With the last slave closed the master reports EIO once all output is read.
  ::close(slave_);
  slave_ = -1;
  const auto drained = Clock::now() + kGuard;
  while ((master_ >= 0 || pipe_ >= 0) && Clock::now() < drained) {
    if (master_ >= 0 && !read_available(master_, terminal_text_)) {
      ::close(master_);
      master_ = -1;
    }
    if (pipe_ >= 0 && !read_available(pipe_, pipe_text_)) {
      ::close(pipe_);
      pipe_ = -1;
    }
    bool terminal_ready = false;
    bool pipe_ready = false;
    wait_readable(master_, pipe_, 20, terminal_ready, pipe_ready);
  }
  return status_;
}

std::string Session::output() const {
  std::string text;
  if (output_kind_ == Output::kFile) {
    std::ifstream file(output_file_, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return text;
  }
  const std::string& raw = stdout_text();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (output_kind_ == Output::kTerminal && raw[i] == '\r' && i + 1 < raw.size() &&
        raw[i + 1] == '\n') {
      continue;
    }
    text += raw[i];
  }
  return text;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace terminal
