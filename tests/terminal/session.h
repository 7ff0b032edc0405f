// The built program run as a person at a keyboard runs it: on a pseudo-terminal
// of the test's own, which is its controlling terminal, standard input and
// standard error. Standard output is that terminal too, or a pipe or a file.
//
// A pipe of one page also serves to hold the program still: while the test
// leaves it unread, the program waits in its next write of progress updates
// (they are written in batches, the last of a phase as it ends), so keys and
// Ctrl-C can be sent at a progress update without any timing.
#ifndef KESTRINE_TESTS_TERMINAL_SESSION_H_
#define KESTRINE_TESTS_TERMINAL_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

enum class Output { kTerminal, kPipe, kFile };

struct Launch {
  std::filesystem::path directory;  // the working directory
  std::vector<std::string> arguments;
  Output output = Output::kTerminal;
  // Typed on the terminal before the program starts, in the terminal's usual
  // mode; must end in a printable character (its echo tells it has arrived).
  std::string typed_ahead;
  // Started as nohup starts it: a hang-up of the terminal does not end it.
  bool hangup_ignored = false;
  // Started by a shell of one job, as a shell with job control starts it: in a
  // process group of its own, in the foreground, so Ctrl-Z stops it. When it
  // stops, the shell takes the terminal back until the test continues it.
  bool job_control = false;
  // Sets the terminal's mode before anything is typed or started, as `stty`
  // would have left it.
  void (*set_up_mode)(termios& mode) = nullptr;
  // The terminal type the program is told (TERM); empty: TERM unset.
  std::string term = "xterm";
};

class Session {
 public:
  explicit Session(const Launch& launch);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The terminal's mode as the program found it.
  const termios& mode_before() const { return mode_before_; }

  // Writes to the terminal as the keyboard would.
  void type(std::string_view keys);
  // Closes the terminal's far end, as when the window or the connection goes.
  void hang_up();

  // Reads standard output (pipe or terminal) until it holds `text`; false when
  // the program ended first or the guard timeout passed.
  bool read_until(std::string_view text);

  // Pipe output only: stops reading the pipe until the program waits on it, so
  // it is held at a write of progress updates. read_until() lets it go on. False
  // if it ended first. Needs a pipe of one page, a process's state and the system
  // call it sleeps in, from /proc: see can_hold().
  bool hold();
  static bool can_hold();
  // Whether a process's state (sleeping, stopped) can be told here: from /proc,
  // or from ps where there is no /proc. The waits below need it.
  static bool knows_state();

  // Job control only: waits until the program has stopped; then continues it
  // as `fg` does (the terminal handed back first) or as `bg` does.
  bool wait_until_stopped();
  void continue_in_foreground();
  void continue_in_background();

  // The terminal's mode now; sets it as another program (the shell) would.
  termios mode_now() const;
  void set_mode(const termios& mode);

  // Waits until the program sleeps in a system call, after it has taken all
  // there is in the pipe or FIFO `drained` if one is given. It has nothing else
  // to sleep on while the test reads its output.
  bool wait_until_blocked(int drained = -1);

  // Codes waiting in the terminal's input queue (the raw count, without regard
  // to line buffering; a partial line counts in non-canonical mode only).
  int input_queued() const;
  // Waits until input_queued() == count.
  bool wait_for_input_queued(int count);

  // Reads everything until the program ends and returns its exit status; -1
  // when it was ended by a signal or killed at the guard timeout.
  int finish();
  // After finish(): the signal that ended the program, or 0.
  int end_signal() const { return signal_; }

  // After finish(): what the program wrote to standard output, with the
  // terminal's carriage returns before line feeds taken out again.
  std::string output() const;
  // What came back on the terminal when standard output went elsewhere.
  const std::string& terminal_text() const { return terminal_text_; }
  // After finish(): the terminal's mode, and codes left unread in it.
  const termios& mode_after() const { return mode_after_; }
  int input_left() const { return input_left_; }

  // The program's process (under job control, not the shell's).
  pid_t pid() const { return program_; }

 private:
  void pump(int timeout_ms, bool read_pipe);
  bool running();
  const std::string& stdout_text() const;

  Output output_kind_;
  std::filesystem::path output_file_;
  int master_ = -1;
  int slave_ = -1;
  int pipe_ = -1;
  pid_t pid_ = -1;      // the child the test waits for: the program or its shell
  pid_t program_ = -1;  // the program itself
  int shell_commands_ = -1;
  int status_ = -1;
  int signal_ = 0;
  bool ended_ = false;
  bool held_ = false;
  std::string terminal_text_;
  std::string pipe_text_;
  termios mode_before_{};
  termios mode_after_{};
  int input_left_ = -1;
};

// Same flags and control characters.
bool same_mode(const termios& a, const termios& b);

}  // namespace terminal

#endif  // KESTRINE_TESTS_TERMINAL_SESSION_H_
