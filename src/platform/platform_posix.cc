// POSIX (Linux, macOS) implementation of the platform layer.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

volatile std::sig_atomic_t interrupt_seen = 0;

void on_interrupt(int) { interrupt_seen = 1; }

bool cursor_hidden = false;

void write_to_terminal(const char* sequence) {
  std::cout.flush();
  std::fflush(stdout);
  std::size_t length = std::char_traits<char>::length(sequence);
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, sequence, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sequence += n;
    length -= static_cast<std::size_t>(n);
  }
}

class NoKeyboard final : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
  void discard_input() override {}
};

// The terminal in non-canonical mode without echo while the object lives; ISIG
// stays on, so Ctrl-C still raises the interrupt.
class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(const termios& saved) : saved_(saved) {}
  ~TerminalKeyboard() override { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }

  bool key_waiting() override {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
  }

  int read_key() override {
    unsigned char code = 0;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &code, 1);
      if (n == 1) return code;
      if (n < 0 && errno == EINTR) {
        if (interrupt_seen) return -1;
        continue;
      }
      return -1;
    }
  }

  void discard_input() override { ::tcflush(STDIN_FILENO, TCIFLUSH); }

 private:
  termios saved_;
};

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void hide_cursor() {
  if (cursor_hidden || !stdout_is_terminal()) return;
  write_to_terminal("\x1b[?25l");
  cursor_hidden = true;
}

void show_cursor() {
  if (!cursor_hidden) return;
  write_to_terminal("\x1b[?25h");
  cursor_hidden = false;
}

std::unique_ptr<Keyboard> open_console_keyboard() {
  termios saved{};
  if (!stdin_is_terminal() || ::tcgetattr(STDIN_FILENO, &saved) != 0) return no_keyboard();
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed before the search, so an early space still counts.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return no_keyboard();
  return std::make_unique<TerminalKeyboard>(saved);
}

std::unique_ptr<Keyboard> no_keyboard() { return std::make_unique<NoKeyboard>(); }

void set_thread_priority(std::int32_t priority_class, std::int32_t priority_delta) {
  // Nice values: idle at the far low end, regular around the normal 0, the two
  // high classes above normal; the delta moves up within the class.
  int nice_value = 0;
  switch (priority_class) {
    case 1: nice_value = 19 - priority_delta * 4 / 31; break;    // 19 .. 15
    case 2: nice_value = 0 - priority_delta * 4 / 31; break;     //  0 .. -4
    case 3: nice_value = -10 - priority_delta * 10 / 31; break;  // -10 .. -20
    case 4: nice_value = -5 - priority_delta * 4 / 31; break;    //  -5 .. -9
    default: return;
  }
  // On Linux a nice value set through the thread id affects just this thread.
  ::setpriority(PRIO_PROCESS, 0, nice_value);
}

std::optional<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target) {
  const std::filesystem::path directory = target.parent_path();
  const std::string stem = "." + target.filename().string() + ".tmp";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        directory / (stem + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable.
  std::filesystem::path directory = to.parent_path();
  if (directory.empty()) directory = ".";
  int fd = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace kestrine::platform
