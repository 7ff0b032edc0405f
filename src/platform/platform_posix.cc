// POSIX (Linux, macOS) implementation of the platform layer.
#include <fcntl.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <dirent.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

// Ctrl-C. The handler only records the interrupt; every phase looks at it per
// line, sector or record and the run unwinds, so destructors restore the
// terminal, show the cursor and remove the temporary files, and the text comes
// out after everything already printed.
//
// SA_RESTART keeps a write, fsync or rename that the signal lands in from
// failing with EINTR and being reported as a file error instead of "Aborting.".
// What it costs: a read that never returns by itself (a FIFO or pipe that stays
// silent) stays blocked, and the run never gets to look. Dropping SA_RESTART
// would not help, as the standard streams retry EINTR themselves. So when the
// run has not taken notice of the interrupt after kGraceSeconds, or at a second
// signal, the process is ended from the signal context, with async-signal-safe
// calls only; standard output keeps its own buffer (ConsoleBuffer) so that the
// text still pending comes out there too.
//
// SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (kill, timeout, a closed terminal, Ctrl-\,
// a reader gone) take the same way out, silently, and the process then ends by
// the same signal with its default action, so whoever started it sees what
// ended it. A signal the process was started with ignored (nohup) stays ignored.
//
// SIGXFSZ is ignored: past a file-size limit the write fails, and the run ends
// with the write error it has for that file instead of dying with a cut file.
//
// Ctrl-Z (SIGTSTP): the terminal mode and the cursor are put back before the
// process stops, so the shell gets its terminal as it left it. On SIGCONT the
// mode is saved afresh and set again, and the cursor hidden again, only when
// the run is in the foreground: a run continued in the background leaves the
// terminal to the shell, and never restores a mode it did not set.
constexpr unsigned kGraceSeconds = 2;
constexpr char kAbortingText[] = "\n\nAborting.\n";  // the reporter's text, for that path
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// Every signal the run handles; each handler runs with all of them held.
constexpr int kHandledSignals[] = {SIGINT,  SIGALRM, SIGTERM, SIGHUP,
                                   SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT};

volatile std::sig_atomic_t interrupt_seen = 0;
volatile std::sig_atomic_t interrupt_noticed = 0;
// The signal the process ends by once the run has unwound; SIGINT for Ctrl-C.
volatile std::sig_atomic_t ending_signal = 0;

// What the signal path has to undo, and what Ctrl-Z has to set again; each
// state flag is set before the change it stands for and cleared after the change
// is undone.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
std::atomic<bool> cursor_wanted{false};
std::atomic<bool> cursor_hidden{false};
std::atomic<bool> keyboard_wanted{false};
std::atomic<bool> terminal_changed{false};
termios saved_terminal{};

// The temporary files that have a name, each by its folder and its name there:
// the binary file's and the report's can exist at once.
struct PendingTemporary {
  std::atomic<bool> pending{false};
  int folder = -1;
  char name[64];
};
PendingTemporary pending_temporaries[4];

// Standard output's text not yet written: [console_flushed, console_filled).
// Room for all the progress updates of a phase (at most 1311 of ten bytes)
// that can come between two writes of them.
char console_text[1 << 15];
std::atomic<std::size_t> console_filled{0};
std::atomic<std::size_t> console_flushed{0};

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

// Writes out the pending console text. Each step is published before the next,
// so the signal path, which writes what is pending, never writes a byte twice
// unless it lands inside a write(2) of this one.
bool drain_console() {
  bool ok = true;
  for (;;) {
    const std::size_t flushed = console_flushed;
    const std::size_t filled = console_filled;
    if (flushed >= filled) break;
    const ssize_t n = ::write(STDOUT_FILENO, console_text + flushed, filled - flushed);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;  // the text is dropped, as a stream's would be
      break;
    }
    console_flushed = flushed + static_cast<std::size_t>(n);
  }
  console_filled = 0;
  console_flushed = 0;
  return ok;
}

// The buffer of standard output. Nothing is kept in the streambuf's own put
// area, which the signal path could not read safely.
class ConsoleBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    }
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::streamsize done = 0;
    while (done < count) {
      const std::size_t filled = console_filled;
      if (filled == sizeof console_text) {
        if (!drain_console()) return done;
        continue;
      }
      const std::size_t room = sizeof console_text - filled;
      const std::size_t n = std::min(room, static_cast<std::size_t>(count - done));
      std::memcpy(console_text + filled, bytes + done, n);
      console_filled = filled + n;
      done += static_cast<std::streamsize>(n);
    }
    return done;
  }

  int sync() override { return drain_console() ? 0 : -1; }
};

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

// Another process group has the terminal (a job in the background): its first
// read or mode change would stop the run.
bool in_background(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground != -1 && foreground != ::getpgrp();
}

// Saves the terminal's mode and sets the keyboard's: no line buffering and no
// echo; ISIG stays on, so Ctrl-C still raises the interrupt. VMIN 0 makes a read
// return at once even when another reader of the terminal took the code that
// select saw.
void take_terminal() {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  saved_terminal = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  terminal_changed = true;
  // TCSANOW keeps what was typed before the search, so an early space still counts.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) terminal_changed = false;
}

// Restores the saved mode if the run has set its own.
void put_terminal_back() {
  if (!terminal_changed) return;
  restore_terminal();
  terminal_changed = false;
}

void give_terminal_back() {
  put_terminal_back();
  if (cursor_hidden) {
    write_all(kShowCursor);
    cursor_hidden = false;
  }
}

void take_terminal_again() {
  if (keyboard_wanted && !terminal_changed && !in_background(STDIN_FILENO)) take_terminal();
  if (cursor_wanted && !cursor_hidden && !in_background(STDOUT_FILENO)) {
    cursor_hidden = true;
    write_all(kHideCursor);
  }
}

// Lets the signal take its default action (ending or stopping the process),
// async-signal-safe; returns only when that action is to stop and the process
// has been continued.
void deliver_with_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t only, previous;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, &previous);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Ends the process by the signal, as if the run had never handled it.
[[noreturn]] void end_by(int signal_number) {
  deliver_with_default_action(signal_number);
  ::_exit(128 + signal_number);
}

void remove_temporaries() {
  for (PendingTemporary& temporary : pending_temporaries) {
    if (temporary.pending) ::unlinkat(temporary.folder, temporary.name, 0);
  }
}

[[noreturn]] void end_from_signal() {
  const int signal_number = ending_signal;
  if (terminal_changed) restore_terminal();
  const std::size_t flushed = console_flushed;
  const std::size_t filled = console_filled;
  if (flushed < filled) write_all(console_text + flushed, filled - flushed);
  if (cursor_hidden) write_all(kShowCursor);
  remove_temporaries();
  if (signal_number == SIGINT) {
    write_all(kAbortingText);
    ::_exit(1);
  }
  end_by(signal_number);
}

void on_interrupt(int signal_number) {
  // A signal that ends the process outranks Ctrl-C, whenever it comes.
  if (ending_signal == 0 || signal_number != SIGINT) ending_signal = signal_number;
  if (interrupt_seen && !interrupt_noticed) end_from_signal();
  interrupt_seen = 1;
  ::alarm(kGraceSeconds);
}

void on_grace_over(int) {
  if (interrupt_seen && !interrupt_noticed) end_from_signal();
}

void install(int signal_number, void (*handler)(int));

void on_stop(int) {
  const int saved_errno = errno;
  give_terminal_back();
  // Stop as the default action does; a process group without a shell to
  // continue it (orphaned) is not stopped at all, and goes straight on.
  deliver_with_default_action(SIGTSTP);
  install(SIGTSTP, on_stop);
  take_terminal_again();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  take_terminal_again();
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int other : kHandledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

bool ignored_at_start(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Keeps Ctrl-Z and its continuation out of a change of the terminal state made
// by the run itself.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigaddset(&stops, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &stops, &previous_);
  }
  ~StopsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The terminal in the keyboard's mode while the object lives and the run is in
// the foreground (see take_terminal); the mode is restored as it is destroyed.
class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard() {
    const StopsHeld held;
    keyboard_wanted = true;
    if (!in_background(STDIN_FILENO)) take_terminal();
  }

  ~TerminalKeyboard() override {
    const StopsHeld held;
    keyboard_wanted = false;
    put_terminal_back();
  }

  // Without the mode (in the background, or stopped and continued there) the
  // keyboard is not read.
  bool key_waiting() override {
    if (gone_ || !terminal_changed) return false;
    // select, not poll: macOS poll answers POLLNVAL for a terminal. A terminal
    // that hung up counts as readable, and read_key then finds it gone.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    timeval now{0, 0};
    const int ready = ::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &now);
    if (ready < 0 && errno != EINTR) gone_ = true;
    return ready > 0;
  }

  int read_key() override {
    const StopsHeld held;
    if (!terminal_changed) return -1;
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

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Terminals take the bytes as they come, and a window closes with its shell.
void begin_console() {}
void end_console() {}

void install_interrupt_handler() {
  install(SIGINT, on_interrupt);
  install(SIGALRM, on_grace_over);
  for (const int signal_number : kEndingSignals) {
    if (!ignored_at_start(signal_number)) install(signal_number, on_interrupt);
  }
  ::signal(SIGXFSZ, SIG_IGN);
  if (!ignored_at_start(SIGTSTP)) install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  // Inherited dispositions must not keep Ctrl-C from ending the run.
  sigset_t ours;
  sigemptyset(&ours);
  for (const int signal_number : kHandledSignals) sigaddset(&ours, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

bool interrupted() {
  if (interrupt_seen == 0) return false;
  interrupt_noticed = 1;
  return true;
}

bool ended_by_signal() { return interrupt_seen != 0 && ending_signal != SIGINT; }

void end_by_signal() {
  if (!ended_by_signal()) return;
  standard_output().flush();
  end_by(ending_signal);
}

std::ostream& standard_output() {
  static ConsoleBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool is_standard_output(const std::filesystem::path& name) {
  struct stat file {};
  struct stat out {};
  return ::stat(name.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

namespace {

// A terminal that names no type, or calls itself dumb (an editor's shell
// buffer, some build logs), would show the cursor codes as text.
bool terminal_takes_cursor_codes() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

void hide_cursor() {
  if (cursor_wanted || !stdout_is_terminal() || !terminal_takes_cursor_codes()) return;
  standard_output().flush();
  const StopsHeld held;
  cursor_wanted = true;
  if (in_background(STDOUT_FILENO)) return;
  cursor_hidden = true;
  write_all(kHideCursor);
}

void show_cursor() {
  if (!cursor_wanted) return;
  standard_output().flush();
  const StopsHeld held;
  cursor_wanted = false;
  if (!cursor_hidden) return;
  write_all(kShowCursor);
  cursor_hidden = false;
}

std::unique_ptr<Keyboard> open_console_keyboard() {
  if (!stdin_is_terminal()) return no_keyboard();
  return std::make_unique<TerminalKeyboard>();
}

namespace {

// The nice value set_thread_priority gave the run; kNoNice until it does.
constexpr int kNoNice = INT_MIN;
std::atomic<int> run_nice{kNoNice};

}  // namespace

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
  // On Linux a nice value belongs to the calling thread alone: the threads that
  // work for the search take it up through follow_priority. Elsewhere it is
  // the whole process's.
  if (::setpriority(PRIO_PROCESS, 0, nice_value) == 0) {
    run_nice.store(nice_value, std::memory_order_relaxed);
  }
}

void follow_priority() {
#if defined(__linux__)
  thread_local int followed = kNoNice;
  const int wanted = run_nice.load(std::memory_order_relaxed);
  if (wanted == kNoNice || wanted == followed) return;
  followed = wanted;
  ::setpriority(PRIO_PROCESS, 0, wanted);
#endif  // elsewhere the priority is the process's, every thread's
}

namespace {

namespace fs = std::filesystem;

FileIdentity identity_from(const struct stat& file) {
  return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

// Remembered for the signal path, which cannot run the destructors: a temporary
// file's name in the folder it is in.
void remember_temporary(int folder, const std::string& name) {
  for (PendingTemporary& temporary : pending_temporaries) {
    if (!temporary.pending && name.size() < sizeof temporary.name) {
      std::memcpy(temporary.name, name.c_str(), name.size() + 1);
      temporary.folder = folder;
      temporary.pending = true;
      return;
    }
  }
}

// The signal path has no more to remove for this name.
void forget_temporary(int folder, const std::string& name) {
  for (PendingTemporary& temporary : pending_temporaries) {
    if (temporary.pending && temporary.folder == folder && name == temporary.name) {
      temporary.pending = false;
    }
  }
}

// A short name, so that any name the file system takes for the target works.
std::string temporary_name(unsigned attempt) {
  return ".kestrine" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

fs::path directory_of(const fs::path& path) {
  const fs::path directory = path.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

// The folder and the name in it of the file a name leads to once the links at
// its end are followed. A relative name stays relative, so that any path the
// system takes for the name is one it takes here.
std::pair<fs::path, fs::path> place_of(const fs::path& name) {
  fs::path path = name;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) break;
    const fs::path text = fs::read_symlink(path, error);
    if (error || text.empty()) break;
    path = text.is_absolute() ? text : path.parent_path() / text;
  }
  return {directory_of(path), path.filename()};
}

bool names_a_file(const fs::path& name) { return !name.empty() && name != "." && name != ".."; }

void clear_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Writes through a descriptor it owns.
template <class Base>
class DescriptorFile : public Base {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override { ::close(fd_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  bool write(const char* bytes, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void start_writing_out() override {
#if defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif  // other systems write out on their own schedule
  }

  void reserve(std::uintmax_t size) override {
#if defined(__linux__)
    // Room that stays unused would go with the file; failing is no harm.
    if (size > 0) (void)!::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
#else
    static_cast<void>(size);  // other systems find the room as the file is written
#endif
  }

  bool cut_here() override {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(fd_, end) == 0;
  }

  bool sync() override {
#ifdef F_FULLFSYNC
    // Apple's fsync stops at the drive's own cache; F_FULLFSYNC goes through it,
    // where the file system supports it.
    return ::fcntl(fd_, F_FULLFSYNC) == 0 || ::fsync(fd_) == 0;
#else
    return ::fsync(fd_) == 0;
#endif
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

// A new file in a folder, with no name there where the system allows (its
// `name` is then empty), until it takes a target's place.
class PosixNewFile final : public DescriptorFile<NewFile> {
 public:
  PosixNewFile(int fd, int folder, std::string name)
      : DescriptorFile(fd), folder_(folder), name_(std::move(name)) {}
  ~PosixNewFile() override {
    if (!placed_ && !name_.empty()) {
      ::unlinkat(folder_, name_.c_str(), 0);
      forget_temporary(folder_, name_);
    }
  }
  PosixNewFile(const PosixNewFile&) = delete;
  PosixNewFile& operator=(const PosixNewFile&) = delete;

  const std::string& name() const { return name_; }
  void placed() { placed_ = true; }

 private:
  int folder_;  // the target's, which outlives the file
  std::string name_;
  bool placed_ = false;
};

// A descriptor closed with the object that stands for what it holds: the old
// contents of an emptied file (freed as it closes) or a lock (given up).
template <class Held>
class HeldDescriptor final : public Held {
 public:
  explicit HeldDescriptor(int fd) : fd_(fd) {}
  ~HeldDescriptor() override { ::close(fd_); }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;

 private:
  int fd_;
};

// Whether `name` is one that temporary_name gives, and of which process.
bool temporary_of(const char* name, pid_t& pid) {
  constexpr std::string_view kStart = ".kestrine";
  const std::string_view text = name;
  if (!text.starts_with(kStart)) return false;
  const std::string_view rest = text.substr(kStart.size());
  const std::size_t dash = rest.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 && (part.size() == 1 || part[0] != '0') &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) ||
      !digits(rest.substr(dash + 1))) {
    return false;
  }
  pid = static_cast<pid_t>(std::atoi(std::string(rest.substr(0, dash)).c_str()));
  return pid > 0;
}

// A run killed between giving its new file a name and the rename leaves that
// file behind under the name. The next run to write in the folder removes such
// files of the player's once the run that made them is gone; a folder is
// looked through once a run, though the report and the binary file share it.
void remove_leftovers(int folder, const FileIdentity& identity) {
  static std::mutex looked_mutex;
  static std::vector<FileIdentity> looked_through;
  {
    const std::lock_guard<std::mutex> lock(looked_mutex);
    if (std::find(looked_through.begin(), looked_through.end(), identity) != looked_through.end())
      return;
    looked_through.push_back(identity);
  }
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* const listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const struct dirent* entry = ::readdir(listing)) {
    pid_t pid = 0;
    if (!temporary_of(entry->d_name, pid) || pid == ::getpid()) continue;
    struct stat file {};
    if (::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
      continue;
    }
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // it may still run
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

#if defined(__linux__)
// The names of a file's extended attributes, each ended by a NUL; none where
// the file system keeps none. Empty optional when they cannot be read.
std::optional<std::string> attribute_names(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::string();
      return std::nullopt;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt;  // grown meanwhile: again
  }
}

std::optional<std::string> attribute(int fd, const char* name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

// Gives the new file `to` the extended attributes of the old file `from`, a
// POSIX ACL among them, and takes away those it got from its folder that the
// old one lacks: a plain write keeps them all. False when that cannot be done.
bool give_attributes(int from, int to) {
  const std::optional<std::string> old_names = attribute_names(from);
  const std::optional<std::string> new_names = attribute_names(to);
  if (!old_names || !new_names) return false;
  const auto each = [](const std::string& names, const auto& act) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
      if (!act(names.c_str() + at)) return false;
    }
    return true;
  };
  const auto listed = [](const std::string& names, const char* name) {
    const std::string wanted = std::string(name) + '\0';
    return ('\0' + names).find('\0' + wanted) != std::string::npos;
  };
  return each(*old_names,
              [&](const char* name) {
                const std::optional<std::string> value = attribute(from, name);
                if (!value) return false;
                // A label the system gave the new file already needs no right to set.
                if (attribute(to, name) == value) return true;
                return ::fsetxattr(to, name, value->data(), value->size(), 0) == 0;
              }) &&
         each(*new_names, [&](const char* name) {
           return listed(*old_names, name) || ::fremovexattr(to, name) == 0;
         });
}

// The file flags (chattr) that a new file carries for the old one: those that
// leave it writable and that a file's owner may set.
constexpr int kGivenFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                            FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

bool give_flags(int from, int to) {
  int old_flags = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0) return errno == ENOTTY || errno == ENOTSUP;
  const int wanted = old_flags & kGivenFlags;
  int flags = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &flags) != 0) return wanted == 0;
  if ((flags & wanted) == wanted) return true;
  flags |= wanted;
  return ::ioctl(to, FS_IOC_SETFLAGS, &flags) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & wanted) == wanted;
}
#endif  // __linux__

// What a plain write keeps of a file beside its bytes and its owner; false when
// the new file cannot be given it, which then is written in place. Until it
// takes the old file's place the new file stays its owner's alone.
bool give_what_a_write_keeps(int from, int to) {
#if defined(__linux__)
  return give_attributes(from, to) && give_flags(from, to) && ::fchmod(to, 0600) == 0;
#else
  // Elsewhere ACLs and flags have other calls; the file gets the folder's.
  static_cast<void>(from);
  static_cast<void>(to);
  return true;
#endif
}

class PosixTarget final : public WriteTarget {
 public:
  explicit PosixTarget(fs::path name) : name_(std::move(name)) {}
  ~PosixTarget() override {
    if (file_ >= 0) ::close(file_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }
  PosixTarget(const PosixTarget&) = delete;
  PosixTarget& operator=(const PosixTarget&) = delete;

  // Where the reached file is, or a new one is to be made: false when that
  // folder cannot be opened.
  bool find_place() {
    const auto [folder, name] = place_of(name_);
    if (!names_a_file(name)) return false;
    folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat place {};
    if (folder_fd_ >= 0 && ::fstat(folder_fd_, &place) != 0) {
      ::close(folder_fd_);
      folder_fd_ = -1;
    }
    if (folder_fd_ < 0) return false;
    folder_ = identity_from(place);
    name_in_folder_ = name;
    return true;
  }

  // Whether the place holds the very file reached, by its own name there.
  bool place_holds_the_file() const {
    struct stat there {};
    return ::fstatat(folder_fd_, name_in_folder_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(there.st_mode) && identity_from(there) == identity_;
  }

  // Leaves the file to be written in place.
  void drop_place() {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }

  // Whether the rename may put a file in the place: the folder is held by its
  // descriptor and the rename follows no link, so nothing changed since the
  // name was reached can send the file elsewhere; the place must still hold
  // the file reached, or none, or a regular file that took its place since (a
  // run beside this one replaced it: the later file wins, as a later plain
  // write would). Anything else there now (a link, a folder) is left alone.
  bool place_takes_a_file() const {
    struct stat there {};
    if (::fstatat(folder_fd_, name_in_folder_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT;
    }
    return S_ISREG(there.st_mode);
  }

  void reached(int fd, const struct stat& file) {
    file_ = fd;
    kind_ = S_ISREG(file.st_mode) ? Kind::kRegular : Kind::kOther;
    identity_ = identity_from(file);
    link_count_ = static_cast<unsigned>(file.st_nlink);
    size_ = S_ISREG(file.st_mode) ? static_cast<std::uintmax_t>(file.st_size) : 0;
  }

  // A FIFO that has no reader yet, opened once the write begins.
  void other() { kind_ = Kind::kOther; }

  bool create() override {
    if (kind_ != Kind::kNone) return kind_ == Kind::kRegular;
    // The system has followed every link of the name to this place already.
    const int fd = ::openat(folder_fd_, name_in_folder_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat file {};
    if (fd < 0) return false;
    if (::fstat(fd, &file) != 0) {
      ::close(fd);
      return false;
    }
    reached(fd, file);
    return true;
  }

  bool empty() override {
    if (kind_ != Kind::kRegular || ::ftruncate(file_, 0) != 0) return false;
    size_ = 0;
    return true;
  }

  std::unique_ptr<OldContents> empty_by_replacing() override {
    if (kind_ != Kind::kRegular || link_count_ != 1 || folder_fd_ < 0) return nullptr;
    const int old = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
    if (old < 0) return nullptr;
    std::unique_ptr<OldContents> held = std::make_unique<HeldDescriptor<OldContents>>(old);
    const std::unique_ptr<NewFile> empty = create_beside(false);
    if (!empty || !replace_with(*empty)) return nullptr;
    return held;
  }

  std::unique_ptr<OutputFile> open_in_place(bool) override {
    if (kind_ == Kind::kNone && !create()) return nullptr;
    int fd = -1;
    if (file_ >= 0) {
      fd = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
    } else {
      // A FIFO that had no reader yet: now the write waits for one.
      fd = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorFile<OutputFile>>(fd);
  }

  std::unique_ptr<NewFile> create_beside(bool) override {
    if (kind_ == Kind::kOther || folder_fd_ < 0) return nullptr;
    struct stat old {};
    const bool replacing = kind_ == Kind::kRegular;
    if (replacing && ::fstat(file_, &old) != 0) return nullptr;
    remove_leftovers(folder_fd_, folder_);
    // The owner and group of the file it replaces (root may give any; another
    // user only a group of their own). A file of another user would become the
    // player's: null, so that it is written in place instead. So with what
    // else a plain write would keep.
    const auto give_owner = [&](int fd) {
      if (replacing && !give_what_a_write_keeps(file_, fd)) return false;
      if (!replacing || ::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
      (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      return old.st_uid == ::geteuid();
    };
#if defined(O_TMPFILE)
    // Some file systems refuse a file without a name; a named one does there.
    // It is linked by its descriptor, or else through /proc, which must be there.
    const int unnamed = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      if (!give_owner(unnamed)) {
        ::close(unnamed);
        return nullptr;
      }
      if (::access(proc_path(unnamed).c_str(), F_OK) == 0) {
        return std::make_unique<PosixNewFile>(unnamed, folder_fd_, std::string());
      }
      ::close(unnamed);
    }
#endif
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporary_name(attempt);
      const int fd =
          ::openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        remember_temporary(folder_fd_, name);
        auto file = std::make_unique<PosixNewFile>(fd, folder_fd_, name);
        if (!give_owner(fd)) return nullptr;  // the file goes with it
        return file;
      }
      if (errno != EEXIST) return nullptr;
    }
    return nullptr;
  }

  bool replace_with(NewFile& replacement) override {
    auto& file = static_cast<PosixNewFile&>(replacement);
    mode_t mode = 0;
    struct stat old {};
    if (kind_ == Kind::kRegular) {
      if (::fstat(file_, &old) != 0) return false;
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(file.fd(), mode) != 0) return false;
    std::string name = file.name();
    if (name.empty() && !link_beside(file.fd(), name)) return false;
    const bool renamed = place_takes_a_file() && ::renameat(folder_fd_, name.c_str(), folder_fd_,
                                                            name_in_folder_.c_str()) == 0;
    if (!renamed) ::unlinkat(folder_fd_, name.c_str(), 0);
    forget_temporary(folder_fd_, name);
    if (!renamed) return false;
    file.placed();
    struct stat now {};
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::fstat(fd, &now) != 0) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    if (file_ >= 0) ::close(file_);
    reached(fd, now);
    return true;
  }

  bool sync_folder() override { return folder_fd_ >= 0 && ::fsync(folder_fd_) == 0; }

 private:
  static std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

  // A file gets a name by a link, and only a rename puts it over another, so
  // a file without a name gets one of its own for that moment.
  bool link_beside(int fd, std::string& name) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      name = temporary_name(attempt);
      remember_temporary(folder_fd_, name);
      bool linked = false;
#if defined(AT_EMPTY_PATH)
      linked = ::linkat(fd, "", folder_fd_, name.c_str(), AT_EMPTY_PATH) == 0;
      if (!linked && errno != EEXIST) {
        // Without the privilege that takes, /proc links it.
        linked = ::linkat(AT_FDCWD, proc_path(fd).c_str(), folder_fd_, name.c_str(),
                          AT_SYMLINK_FOLLOW) == 0;
      }
#else
      static_cast<void>(fd);
#endif
      if (linked) return true;
      forget_temporary(folder_fd_, name);
      if (errno != EEXIST) return false;
    }
    return false;
  }

  fs::path name_;       // as given
  int file_ = -1;       // the file reached; -1 for none yet, or a FIFO without a reader
  int folder_fd_ = -1;  // its folder; -1 where it cannot be replaced
};

}  // namespace

std::optional<FileIdentity> identity_of(const std::filesystem::path& name) {
  struct stat file {};
  if (::stat(name.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  return identity_from(file);
}

std::unique_ptr<WriteTarget> reach_for_writing(const std::filesystem::path& name) {
  // Opened as a plain write opens it, but without a create, without cutting
  // it, and without waiting for a FIFO's reader.
  constexpr int kReach = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  auto target = std::make_unique<PosixTarget>(name);
  const int fd = ::open(name.c_str(), kReach);
  if (fd < 0) {
    // A FIFO that no one reads yet.
    if (errno == ENXIO) {
      target->other();
      return target;
    }
    // Nothing there: every link of the name was one the system follows, or
    // the open would have been refused.
    if (errno != ENOENT || !target->find_place()) return nullptr;
    return target;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    ::close(fd);
    return nullptr;
  }
  clear_nonblocking(fd);
  target->reached(fd, file);
  if (!S_ISREG(file.st_mode)) return target;
  // The rules a shared folder sets for another user's file apply to a create
  // only: the open a plain write makes, which leaves an existing file as it is.
  const int as_plain_write = ::open(name.c_str(), kReach | O_CREAT, 0666);
  struct stat again {};
  const bool allowed = as_plain_write >= 0 && ::fstat(as_plain_write, &again) == 0 &&
                       identity_from(again) == identity_from(file);
  if (as_plain_write >= 0) ::close(as_plain_write);
  if (!allowed) return nullptr;
  // A regular file found by another name than its place's is written in place.
  if (target->find_place() && !target->place_holds_the_file()) target->drop_place();
  return target;
}

namespace {

sigset_t held_signals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGALRM);
  for (const int signal_number : kEndingSignals) sigaddset(&held, signal_number);
  return held;
}

}  // namespace

void hold_signals() {
  const sigset_t held = held_signals();
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

void release_signals() {
  const sigset_t held = held_signals();
  ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

namespace {

#if defined(__linux__)
// The numbers of a cgroup file, "max" read as -1; none when it cannot be read.
std::vector<long long> cgroup_numbers(const std::string& name) {
  std::vector<long long> numbers;
  std::FILE* const file = std::fopen(name.c_str(), "re");
  if (file == nullptr) return numbers;
  char text[64] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  for (char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long long value = std::strtoll(at, &end, 10);
    if (end == at) {  // "max", or the end of the text
      numbers.push_back(-1);
      while (*end != '\0' && *end != ' ' && *end != '\n') ++end;
    } else {
      numbers.push_back(value);
    }
    while (*end == ' ' || *end == '\n') ++end;
    at = end;
  }
  return numbers;
}

// The CPU quota of a cgroup's folder, in processors rounded up; 0 for none.
// Version 2 keeps it in cpu.max ("quota period" or "max period"), version 1
// in cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
unsigned quota_of_group(const std::string& folder, bool version_2) {
  long long quota = -1;
  long long period = 0;
  if (version_2) {
    const std::vector<long long> max = cgroup_numbers(folder + "/cpu.max");
    if (max.size() == 2) {
      quota = max[0];
      period = max[1];
    }
  } else {
    const std::vector<long long> quotas = cgroup_numbers(folder + "/cpu.cfs_quota_us");
    const std::vector<long long> periods = cgroup_numbers(folder + "/cpu.cfs_period_us");
    if (quotas.size() == 1 && periods.size() == 1) {
      quota = quotas[0];
      period = periods[0];
    }
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The processors a cgroup's CPU quota allows the process, rounded up; 0 where
// no quota is set. The limits of the process's own group and of every group
// above it apply, the tightest winning.
unsigned cgroup_quota() {
  std::FILE* const groups = std::fopen("/proc/self/cgroup", "re");
  if (groups == nullptr) return 0;
  unsigned tightest = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, groups) != nullptr) {
    // "hierarchy:controllers:path"
    std::string entry(line);
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    const bool version_2 = entry.compare(0, first, "0") == 0 && controllers.empty();
    if (!version_2 && ("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
    const std::string root = version_2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
    for (std::string path = entry.substr(second + 1);;) {
      const unsigned quota = quota_of_group(root + (path == "/" ? "" : path), version_2);
      if (quota != 0 && (tightest == 0 || quota < tightest)) tightest = quota;
      const std::size_t slash = path.find_last_of('/');
      if (path.empty() || path == "/" || slash == std::string::npos) break;
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  std::fclose(groups);
  return tightest;
}
#endif

unsigned count_usable_processors() {
#if defined(__linux__)
  // What the system offers is read from a file of its own: only where the
  // affinity mask cannot tell.
  unsigned count = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    count = static_cast<unsigned>(CPU_COUNT(&allowed));
  } else {
    count = std::thread::hardware_concurrency();
  }
  const unsigned quota = cgroup_quota();
  if (quota != 0 && (count == 0 || quota < count)) count = quota;
  return std::max(count, 1u);
#else
  // Elsewhere what the system offers the process.
  return std::max(std::thread::hardware_concurrency(), 1u);
#endif
}

}  // namespace

unsigned usable_processors() {
  static const unsigned count = count_usable_processors();
  return count;
}

namespace {

// Linux often puts a new thread on its creator's processor, where it takes
// turns with its creator for some milliseconds before the balancer moves one
// of them, even with other processors idle: work meant to run beside the caller
// then only delays it. So the thread is moved off that processor before it
// starts its work, and may then run on any the process may use.
std::thread start_beside(std::function<void()> work) {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = ::sched_getcpu();
  const bool move = here >= 0 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
                    CPU_ISSET(here, &allowed) && CPU_COUNT(&allowed) > 1;
  if (move) {
    const auto placed = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), placed, allowed] {
      placed->wait(false);
      ::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed);
      work();
    });
    cpu_set_t elsewhere = allowed;
    CPU_CLR(here, &elsewhere);
    ::pthread_setaffinity_np(thread.native_handle(), sizeof elsewhere, &elsewhere);
    placed->store(true);
    placed->notify_one();
    return thread;
  }
#endif
  return std::thread(std::move(work));
}

}  // namespace

std::thread start_thread(std::function<void()> work) {
  // A new thread starts with its creator's mask, so the signals are blocked
  // here only while it is made. All of them: every signal the run handles,
  // Ctrl-Z included, is then taken by the main thread.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    std::thread thread = start_beside([work = std::move(work)] {
#if defined(__linux__)
      // Named, so that ps, top and a debugger tell the run's own threads apart.
      ::pthread_setname_np(::pthread_self(), kThreadName);
#endif
      work();
    });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

namespace {

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {
    struct stat status {};
    regular_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    size_ = regular_ ? static_cast<std::uint64_t>(status.st_size) : 0;
  }
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  bool regular() const override { return regular_; }
  std::uint64_t size() const override { return size_; }

  std::ptrdiff_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  std::ptrdiff_t read_next(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  std::size_t waiting() override {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
  }

 private:
  int fd_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<InputFile> open_input_file(const fs::path& name) {
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixInputFile>(fd);
}

namespace {

using DescriptorLock = HeldDescriptor<FileLock>;

constexpr useconds_t kLockLookMicroseconds = 20000;

}  // namespace

// flock, not fcntl: an fcntl lock would go as soon as the run closes any other
// descriptor of the file, the one it reads the file by included.
std::unique_ptr<FileLock> lock_file(const std::filesystem::path& name,
                                    const std::function<void()>& while_waiting) {
  for (;;) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    auto lock = std::make_unique<DescriptorLock>(fd);
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return nullptr;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // A file system without locks is used as before.
      if (errno != EWOULDBLOCK && errno != EINTR) return nullptr;
      while_waiting();
      ::usleep(kLockLookMicroseconds);
    }
    struct stat now {};
    if (::stat(name.c_str(), &now) == 0 && identity_from(now) == identity_from(held)) {
      return lock;
    }
  }
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  // By default a block of 128 KiB or more is mapped on its own and unmapped
  // when freed, and a heap gives back its free end beyond 128 KiB. The
  // benchmark's runs of 65535 sectors allocate blocks of up to about 1.5 MiB
  // and under 10 MiB over the whole run, so now neither happens in them. On
  // normal-65535 the run took about 1.5 ms less, on worst-65535 about 2 ms
  // (medians of 40 to 60 paired runs).
  ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The library keeps the stacks of ended threads, up to 40 MiB of them, for
  // the threads started after, and unmaps the rest: with the 8 MiB a thread
  // gets by default on Linux, most of a run's. Its threads need far less;
  // 1 MiB is what a thread gets on Windows. The run took about 0.5 ms less on
  // normal-65535 (median of 80 paired runs).
  pthread_attr_t stacks;
  if (::pthread_attr_init(&stacks) == 0) {
    if (::pthread_attr_setstacksize(&stacks, std::size_t{1} << 20) == 0)
      ::pthread_setattr_default_np(&stacks);
    ::pthread_attr_destroy(&stacks);
  }
#endif
}

void open_missing_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int null_device = ::open("/dev/null", O_RDWR);
    if (null_device >= 0 && null_device != fd) {
      ::dup2(null_device, fd);
      ::close(null_device);
    }
  }
}

}  // namespace kestrine::platform
