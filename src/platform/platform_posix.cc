// POSIX (Linux, macOS) implementation of the platform layer.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

// Ctrl-C. The handler only records the interrupt; every phase looks at it per
// line, sector or record and the run unwinds, so destructors restore the
// terminal, show the cursor and remove the temporary binary file, and the text
// comes out after everything already printed.
//
// SA_RESTART keeps a write, fsync or rename that the signal lands in from
// failing with EINTR and being reported as a file error instead of "Aborting.".
// What it costs: a read that never returns by itself (a FIFO or pipe that stays
// silent) stays blocked, and the run never gets to look. Dropping SA_RESTART
// would not help, as the standard streams retry EINTR themselves. So when the
// run has not taken notice of the interrupt after kGraceSeconds, or at a second
// Ctrl-C, the process is ended from the signal context, with async-signal-safe
// calls only; text still in the stream buffers is lost on that path.
constexpr unsigned kGraceSeconds = 2;
constexpr char kAbortingText[] = "\n\nAborting.\n";  // the reporter's text, for that path
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

volatile std::sig_atomic_t interrupt_seen = 0;
volatile std::sig_atomic_t interrupt_noticed = 0;

// What the signal path has to undo; each flag is set before the change it
// stands for and cleared after the change is undone.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> cursor_hidden{false};
std::atomic<bool> terminal_changed{false};
termios saved_terminal{};
std::atomic<bool> temporary_pending{false};
char pending_temporary[PATH_MAX];

void write_all(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

template <std::size_t N>
void write_all(const char (&text)[N]) {
  write_all(text, N - 1);
}

// Puts the saved mode back, from the background too: the mode is the user's own,
// and a stopped process could not put it back at all.
void restore_terminal() {
  sigset_t tty_output, previous;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &tty_output, &previous);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

[[noreturn]] void end_from_signal() {
  if (terminal_changed) restore_terminal();
  if (cursor_hidden) write_all(kShowCursor);
  if (temporary_pending) ::unlink(pending_temporary);
  write_all(kAbortingText);
  ::_exit(1);
}

void on_interrupt(int) {
  if (interrupt_seen && !interrupt_noticed) end_from_signal();
  interrupt_seen = 1;
  ::alarm(kGraceSeconds);
}

void on_grace_over(int) {
  if (interrupt_seen && !interrupt_noticed) end_from_signal();
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGALRM);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

class NoKeyboard final : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
  void discard_input() override {}
};

// The terminal without line buffering and echo while the object lives; ISIG
// stays on, so Ctrl-C still raises the interrupt. VMIN 0 makes a read return at
// once even when another reader of the terminal took the code that poll saw.
class TerminalKeyboard final : public Keyboard {
 public:
  ~TerminalKeyboard() override {
    restore_terminal();
    terminal_changed = false;
  }

  bool key_waiting() override {
    if (gone_) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    if ((fd.revents & POLLIN) != 0) return true;
    gone_ = (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return false;
  }

  int read_key() override {
    unsigned char code = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &code, 1);
      if (n == 1) return code;
      if (n < 0 && errno == EINTR) {
        if (interrupt_seen) return -1;
        continue;
      }
      // Hung up, or nothing there after all: a keyboard that keeps answering
      // "waiting" without giving a code would hold the search forever.
      gone_ = true;
      return -1;
    }
  }

  void discard_input() override { ::tcflush(STDIN_FILENO, TCIFLUSH); }

 private:
  bool gone_ = false;
};

}  // namespace

std::filesystem::path file_path(const std::string& name) { return name; }

void install_interrupt_handler() {
  install(SIGINT, on_interrupt);
  install(SIGALRM, on_grace_over);
  // Inherited dispositions must not keep Ctrl-C from ending the run.
  sigset_t ours;
  sigemptyset(&ours);
  sigaddset(&ours, SIGINT);
  sigaddset(&ours, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

bool interrupted() {
  if (interrupt_seen == 0) return false;
  interrupt_noticed = 1;
  return true;
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void hide_cursor() {
  if (cursor_hidden || !stdout_is_terminal()) return;
  std::cout.flush();
  std::fflush(stdout);
  cursor_hidden = true;
  write_all(kHideCursor);
}

void show_cursor() {
  if (!cursor_hidden) return;
  std::cout.flush();
  std::fflush(stdout);
  write_all(kShowCursor);
  cursor_hidden = false;
}

std::unique_ptr<Keyboard> open_console_keyboard() {
  if (!stdin_is_terminal()) return no_keyboard();
  // A job in the background would be stopped by its first read or mode change.
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != ::getpgrp()) return no_keyboard();

  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return no_keyboard();
  saved_terminal = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  terminal_changed = true;
  // TCSANOW keeps what was typed before the search, so an early space still counts.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    terminal_changed = false;
    return no_keyboard();
  }
  return std::make_unique<TerminalKeyboard>();
}

std::unique_ptr<Keyboard> no_keyboard() { return std::make_unique<NoKeyboard>(); }

void set_thread_priority(std::int32_t priority_class, std::int32_t priority_delta) {
  // Nice values, lower meaning more CPU. Idle is an absolute place at the far
  // end; the other classes count from the priority the program was started
  // with, so a run under `nice` keeps it. The delta moves up within the class.
  errno = 0;
  const int start = ::getpriority(PRIO_PROCESS, 0);
  if (start == -1 && errno != 0) return;
  const int delta = std::clamp(priority_delta, 0, 31);
  int nice_value = start;
  // class 1 idle: 19 .. 15; 2 regular: start .. start-4; 4 foreground server:
  // start-5 .. start-9; 3 time-critical: start-10 .. start-20.
  switch (priority_class) {
    case 1: nice_value = 19 - delta * 4 / 31; break;
    case 2: nice_value = start - delta * 4 / 31; break;
    case 3: nice_value = start - 10 - delta * 10 / 31; break;
    case 4: nice_value = start - 5 - delta * 4 / 31; break;
    default: return;
  }
  nice_value = std::clamp(nice_value, -20, 19);
  if (nice_value == start) return;
  // Raising needs privilege; without it the search keeps the start priority.
  // The program has one thread, so the process's value is the thread's.
  ::setpriority(PRIO_PROCESS, 0, nice_value);
}

std::filesystem::path resolve_links(const std::filesystem::path& name) {
  std::error_code error;
  std::filesystem::path path = name;
  for (int hops = 0;
       hops < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
       ++hops) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

std::optional<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target) {
  const std::filesystem::path directory = target.parent_path();
  std::string stem = ".";
  stem += target.filename().string();
  stem += ".tmp";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        directory / (stem + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      // Remembered for the signal path, which cannot run the replacement's destructor.
      const std::string& name = candidate.native();
      if (name.size() < sizeof pending_temporary) {
        std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
        temporary_pending = true;
      }
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  if (temporary_pending && from.native() == pending_temporary) temporary_pending = false;
  // Make the rename itself durable.
  std::filesystem::path directory = to.parent_path();
  if (directory.empty()) directory = ".";
  const int fd = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace kestrine::platform
