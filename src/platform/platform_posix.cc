// POSIX (Linux, macOS) implementation of the platform layer.
#include <fcntl.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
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
#include <streambuf>
#include <string>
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

// The binary file's and the report's temporaries can exist at once.
struct PendingTemporary {
  std::atomic<bool> pending{false};
  char name[PATH_MAX];
};
PendingTemporary pending_temporaries[2];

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
    if (temporary.pending) ::unlink(temporary.name);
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
  // On Linux a nice value belongs to the calling thread alone, the search's:
  // threads started before, which read and write beside the run, keep the
  // start priority. Elsewhere it is the whole process's.
  ::setpriority(PRIO_PROCESS, 0, nice_value);
}

std::filesystem::path resolve_links(const std::filesystem::path& name) {
  struct stat file {};
  if (::stat(name.c_str(), &file) == 0) {
    // /dev/fd/N of a pipe is a link to "pipe:[N]", which names no file.
    if (!S_ISREG(file.st_mode)) return name;
    char* const real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) return name;
    std::filesystem::path path(real);
    std::free(real);
    return path;
  }
  // None yet: where a create through the name's links would put the file.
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

namespace {

// The temporary files without a name, by the name they are opened by.
struct UnnamedTemporary {
  std::string path;  // /proc/self/fd/N
  int fd;
};
std::vector<UnnamedTemporary> unnamed_temporaries;

UnnamedTemporary* find_unnamed(const std::filesystem::path& path) {
  for (UnnamedTemporary& temporary : unnamed_temporaries) {
    if (temporary.path == path.native()) return &temporary;
  }
  return nullptr;
}

// Remembered for the signal path, which cannot run the replacement's destructor.
void remember_temporary(const std::string& name) {
  for (PendingTemporary& temporary : pending_temporaries) {
    if (!temporary.pending && name.size() < sizeof temporary.name) {
      std::memcpy(temporary.name, name.c_str(), name.size() + 1);
      temporary.pending = true;
      return;
    }
  }
}

// The signal path has no more to remove for this name.
void forget_temporary(const std::filesystem::path& path) {
  for (PendingTemporary& temporary : pending_temporaries) {
    if (temporary.pending && path.native() == temporary.name) temporary.pending = false;
  }
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
  const std::filesystem::path directory = target.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

// A short name, so that any name the file system takes for the target works.
std::filesystem::path temporary_name(const std::filesystem::path& directory, unsigned attempt) {
  return directory / (".kestrine" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
}

}  // namespace

std::optional<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target) {
  const std::filesystem::path directory = directory_of(target);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  // The owner and group of the file it replaces (root may give any; another
  // user only a group of their own). A file of another user would become the
  // player's: false, so that it is written in place instead.
  const auto give_owner = [&](int fd) {
    if (!replacing || ::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    return old.st_uid == ::geteuid();
  };
#if defined(O_TMPFILE)
  // Some file systems refuse a file without a name; a named one does there.
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    const std::string path = "/proc/self/fd/" + std::to_string(unnamed);
    if (!give_owner(unnamed)) {
      ::close(unnamed);
      return std::nullopt;
    }
    if (::access(path.c_str(), W_OK) == 0) {
      unnamed_temporaries.push_back({path, unnamed});
      return path;
    }
    ::close(unnamed);  // no /proc to open it by
  }
#endif
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = temporary_name(directory, attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool owned = give_owner(fd);
      ::close(fd);
      if (!owned) {
        ::unlink(candidate.c_str());
        return std::nullopt;
      }
      remember_temporary(candidate.native());
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool can_be_replaced(const std::filesystem::path& target) {
  struct stat file {};
  if (::stat(target.c_str(), &file) != 0) return errno == ENOENT;
  return S_ISREG(file.st_mode);
}

unsigned link_count(const std::filesystem::path& target) {
  struct stat file {};
  if (::stat(target.c_str(), &file) != 0) return 0;
  return static_cast<unsigned>(file.st_nlink);
}

void remove_temporary(const std::filesystem::path& path) {
  if (UnnamedTemporary* const unnamed = find_unnamed(path)) {
    ::close(unnamed->fd);  // the file goes with its last descriptor
    unnamed_temporaries.erase(unnamed_temporaries.begin() + (unnamed - unnamed_temporaries.data()));
    return;
  }
  ::unlink(path.c_str());
  forget_temporary(path);
}

void start_writing_out(const std::filesystem::path& path) {
#if defined(__linux__)
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
#else
  static_cast<void>(path);  // other systems write out on their own schedule
#endif
}

void reserve_space(const std::filesystem::path& path, std::uintmax_t size) {
#if defined(__linux__)
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Room that stays unused would go with the file; failing is no harm.
  if (size > 0) (void)!::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  ::close(fd);
#else
  static_cast<void>(path);  // other systems find the room as the file is written
  static_cast<void>(size);
#endif
}

bool sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
#ifdef F_FULLFSYNC
  // Apple's fsync stops at the drive's own cache; F_FULLFSYNC goes through it,
  // where the file system supports it.
  const bool ok = ::fcntl(fd, F_FULLFSYNC) == 0 || ::fsync(fd) == 0;
#else
  const bool ok = ::fsync(fd) == 0;
#endif
  return ::close(fd) == 0 && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat old {};
  mode_t mode = 0;
  if (::stat(to.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  UnnamedTemporary* const unnamed = find_unnamed(from);
  if (unnamed == nullptr) {
    if (::chmod(from.c_str(), mode) != 0 || ::rename(from.c_str(), to.c_str()) != 0) return false;
    forget_temporary(from);
    return true;
  }
  if (::fchmod(unnamed->fd, mode) != 0) return false;
  // A file gets a name by a link, and only a rename puts it over another, so
  // it has a name of its own for that moment.
  const std::filesystem::path directory = directory_of(to);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name = temporary_name(directory, attempt);
    remember_temporary(name.native());
    bool linked = false;
#if defined(AT_EMPTY_PATH)
    linked = ::linkat(unnamed->fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    if (!linked && errno != EEXIST) {
      // Without the privilege that takes, /proc links it.
      linked = ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
#endif
    if (!linked) {
      forget_temporary(name);
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(name.c_str(), to.c_str()) != 0) {
      ::unlink(name.c_str());
      forget_temporary(name);
      return false;
    }
    forget_temporary(name);
    remove_temporary(from);
    return true;
  }
  return false;
}

namespace {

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

}  // namespace

std::unique_ptr<OldContents> empty_by_replacing(const std::filesystem::path& target) {
  // Opened for writing, as emptying it in place would: a file the player may
  // not write is refused the same way.
  const int old = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (old < 0) return nullptr;
  std::unique_ptr<OldContents> held = std::make_unique<HeldDescriptor<OldContents>>(old);
  const std::optional<std::filesystem::path> empty = create_temporary_beside(target);
  if (!empty) return nullptr;
  if (!replace_file(*empty, target)) {
    remove_temporary(*empty);
    return nullptr;
  }
  return held;
}

void sync_directory(const std::filesystem::path& to) {
  const int fd = ::open(directory_of(to).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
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
    std::thread thread = start_beside(std::move(work));
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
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
    if (::stat(name.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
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
