// What kestrine needs of the operating system, with no OS types in sight. Exactly
// one implementation file per platform is compiled (platform_posix.cc,
// platform_windows.cc); the rest of the program reaches the OS only through here.
#ifndef KESTRINE_PLATFORM_PLATFORM_H_
#define KESTRINE_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kestrine::platform {

// The path of a file named on the command line. Names are kept as the bytes the
// program was given (UTF-8 where the platform's own file names are wide).
std::filesystem::path file_path(const std::string& name);

// The program's arguments after its own name, as UTF-8 where the platform's
// command line is wide, so the option parser sees the same bytes everywhere.
std::vector<std::string> program_arguments(int argc, char** argv);

// The console for the run. begin_console makes it show UTF-8 text where it
// would not; end_console undoes that and, when the console belongs to the
// program alone (started by a double-click), waits for a key after a one-line
// prompt so that the window does not close before its last lines are read.
void begin_console();
void end_console();

// Installs the handlers of Ctrl-C and of the signals that end a process
// (termination, hang-up, quit, a broken pipe). The handler only records the
// signal; the run notices it and unwinds, so every destructor gets to clean up.
// Until the run has noticed it, a wait that does not end by itself (a silent
// FIFO) is cut short by ending the process from the signal context, with the
// terminal, the cursor, the pending console text and the temporary files seen
// to there. Ctrl-Z gives the terminal back before the run stops and takes it
// again when it continues in the foreground.
void install_interrupt_handler();
// Whether Ctrl-C, or a signal that ends a process, has come. A true answer
// commits the caller to unwinding.
bool interrupted();
// Whether a signal other than Ctrl-C asked the run to end; the run unwinds and
// prints nothing, and the entry point then calls end_by_signal.
bool ended_by_signal();
// Ends the process by that signal, with its default action; nothing otherwise.
void end_by_signal();

// Standard output, with a buffer that the signal path can write out.
std::ostream& standard_output();
bool stdin_is_terminal();
bool stdout_is_terminal();
// Whether the file `name` stands for is the very file standard output writes to.
bool is_standard_output(const std::filesystem::path& name);

// Hides the text cursor when standard output is a terminal that takes cursor
// codes (on POSIX, one whose TERM is set and not dumb); show_cursor undoes
// it. Standard output is flushed first, so the change lands in order.
void hide_cursor();
void show_cursor();

// The console keyboard during the pair search.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code is waiting; never waits.
  virtual bool key_waiting() = 0;
  // One key code, without echo, after key_waiting said one is there; -1 when
  // none could be read after all (the terminal hung up, or Ctrl-C came).
  virtual int read_key() = 0;
  // Drops whatever is still buffered on standard input.
  virtual void discard_input() = 0;
};

// The keyboard of this console, ready for polling while the returned object
// lives (the terminal mode is restored as it is destroyed). Codes typed before
// it was opened still count. When standard input is not a terminal, or the run
// is a job in the background, a keyboard that never has a key waiting.
std::unique_ptr<Keyboard> open_console_keyboard();

// A keyboard that never has a key waiting, the same on every platform.
class NoKeyboard final : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
  void discard_input() override {}
};
inline std::unique_ptr<Keyboard> no_keyboard() { return std::make_unique<NoKeyboard>(); }

// Sets the scheduling priority of the running thread from the class (1 idle,
// 2 regular, 3 time-critical, 4 foreground server) and the delta (0 to 31)
// given on the command line: idle is the lowest the platform has, regular the
// priority the program started with, 3 and 4 above it, and a higher delta
// raises the priority within its class. Failure is ignored: an unprivileged
// user asking for more keeps the priority the program started with.
void set_thread_priority(std::int32_t priority_class, std::int32_t priority_delta);

// Files that are replaced whole: the new contents go to a temporary file
// beside the old one, which then takes its place in one step.

// The file a name stands for once symbolic links are followed: an existing
// regular file by its own path, a name of none yet (a dangling link too) by the
// name a create through it would make, and anything else (a pipe, /dev/fd/N, a
// device) as given, since a link's text there is no file name. So the file
// behind a link is replaced and the link stays. The names the calls below take
// are names it gave.
std::filesystem::path resolve_links(const std::filesystem::path& name);
// Makes a new, empty file in the directory of `target`, readable and writable
// by its owner only, with the owner and group of `target`, and returns the name
// to open it by. Where the system allows, the file has no name in the directory
// until replace_file puts it there, so a run killed before then leaves nothing
// behind; a named one is removed if the process ends by a signal before it is
// replaced or removed. Empty when no file can be made there, or when the new
// file could not be given the owner of `target` (another user's file, which only
// a write in place keeps theirs).
std::optional<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target);
// Whether `target` is a regular file, or a name of none yet, rather than a
// device or a FIFO, which is written in place.
bool can_be_replaced(const std::filesystem::path& target);
// The number of names of an existing file; 0 when there is none.
unsigned link_count(const std::filesystem::path& target);
// Removes a temporary file that is not needed any more.
void remove_temporary(const std::filesystem::path& path);
// Asks the system to begin writing a file's new contents to disk without
// waiting for them: a hint, where the system takes one, so that sync_file waits
// for less.
void start_writing_out(const std::filesystem::path& path);
// Sets room aside on disk for the `size` bytes about to be written to a new
// file, without changing its size, so that writing them costs less: a hint,
// where the system takes one.
void reserve_space(const std::filesystem::path& path, std::uintmax_t size);
// Forces a written file to disk; false when that failed.
bool sync_file(const std::filesystem::path& path);
// Gives `from` the permission bits of `to` (or those a newly created file gets,
// when there is no `to`) and puts it in the place of `to` in one step; false
// when that failed.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes that step durable: forces the directory of `to` to disk.
void sync_directory(const std::filesystem::path& to);

// The contents of a file that empty_by_replacing took out of its name; they are
// freed when the object goes, which may be on another thread.
class OldContents {
 public:
  virtual ~OldContents() = default;
};
// Empties `target`, an existing regular file of one name that the player may
// write, by putting an empty file in its place as replace_file puts a new one
// (made as create_temporary_beside makes one), so that the name shows an empty
// file at once. Null when that cannot be done (the file or its folder may not
// be written, the file is another user's): the caller empties it in place.
std::unique_ptr<OldContents> empty_by_replacing(const std::filesystem::path& target);

// From hold_signals on, Ctrl-C and the signals that end a run wait until
// release_signals, so that the rename of a commit and the last look at the
// interrupt before it come as one: a signal lands before both or after both.
void hold_signals();
// Ends the hold: a signal that came meanwhile takes effect now.
void release_signals();

// Starts `work` on a thread of its own. Ctrl-C, Ctrl-Z and the signals that end
// a run never land on that thread, so they always meet the main thread's
// handling and its hold. Throws std::system_error when no thread can be started.
std::thread start_thread(std::function<void()> work);

// Has the memory the run frees kept for its own reuse rather than given back
// to the system, for blocks of the sizes a run allocates and for the stacks of
// the threads it ends; called once, before any thread starts. Memory given
// back while other threads of the process run makes each processor they run
// on forget its mapping first, and the thread that gave it waits for them
// all: on a virtual machine, where a processor may be held up by the host, at
// times for milliseconds.
void keep_freed_memory();

// An advisory lock that runs on one binary file take in turns. lock_file waits
// while another run holds it, calling `while_waiting` now and then (it may
// throw, which ends the wait); once it has the lock it makes sure the name
// still holds that file (a run that waited finds a new one there, and locks
// that one instead). Nothing when the name holds no regular file that can be
// opened, and nothing on Windows (see there). The lock goes with the object; no
// lock file is made.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
std::unique_ptr<FileLock> lock_file(const std::filesystem::path& name,
                                    const std::function<void()>& while_waiting);

// Opens the null device on each of the standard descriptors that is closed, so
// that no file the run opens later takes the place of one.
void open_missing_standard_descriptors();

}  // namespace kestrine::platform

#endif  // KESTRINE_PLATFORM_PLATFORM_H_
