// What kestrine needs of the operating system, with no OS types in sight. Exactly
// one implementation file per platform is compiled (platform_posix.cc,
// platform_windows.cc); the rest of the program reaches the OS only through here.
#ifndef KESTRINE_PLATFORM_PLATFORM_H_
#define KESTRINE_PLATFORM_PLATFORM_H_

#include <cstddef>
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
// Gives the calling thread the priority that set_thread_priority gave the run,
// where that belongs to a thread and not to the whole process: for the threads
// that work beside the search (the report written as found), which follow it.
// Nothing before set_thread_priority has changed a priority.
void follow_priority();

// A file the run reads, opened once: every reading of it, on any thread, reads
// the file the name stood for when it was opened, whatever is renamed over the
// name or written through it meanwhile.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Whether it is a file on disk, which read_at reads anywhere, from several
  // threads at once; its size as it was opened. Anything else (a pipe, a
  // device) is read in order by read_next.
  virtual bool regular() const = 0;
  virtual std::uint64_t size() const = 0;
  // Each reads up to `size` bytes into `buffer` and returns how many it read:
  // 0 at the end, -1 when the read failed.
  virtual std::ptrdiff_t read_at(char* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual std::ptrdiff_t read_next(char* buffer, std::size_t size) = 0;
  // How many bytes read_next would give now without waiting; 0 when none or
  // not known.
  virtual std::size_t waiting() = 0;
};
// Opens `name` for reading; nothing when it cannot be opened. A directory may
// open, and then fails its first read.
std::unique_ptr<InputFile> open_input_file(const std::filesystem::path& name);

// Files the run writes. A name is reached as a plain write through it would
// reach it: the system itself opens it, following links by its own rules
// (those that keep another user's link in a shared folder from being followed
// included), and from then on the file it reached is the one written, replaced
// or compared, known by its identity, whatever the name comes to stand for.

// Which file a file is, whatever names it goes by.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the existing regular file `name` stands for, its links
// followed by the system; none for anything else, or where the system refuses.
std::optional<FileIdentity> identity_of(const std::filesystem::path& name);

// A file open for writing by the run. Writes go straight to the system.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes every byte; false when the system took fewer.
  virtual bool write(const char* bytes, std::size_t size) = 0;
  // Asks the system to begin writing to disk what was written, without
  // waiting for it: a hint, where the system takes one, so that sync() waits
  // for less.
  virtual void start_writing_out() = 0;
  // Sets room aside on disk for `size` bytes in all, without changing the
  // file's size: a hint, where the system takes one.
  virtual void reserve(std::uintmax_t size) = 0;
  // Cuts the file where the bytes written end, for one written over its old
  // bytes; false when that failed.
  virtual bool cut_here() = 0;
  // Forces what was written to disk; false when that failed.
  virtual bool sync() = 0;
};

// A new file beside a target, to take its place. Until then it is removed when
// the object goes; where the system allows it has no name in the folder at all,
// so a run killed before then leaves nothing behind, and a named one is removed
// if the process ends by a signal first.
class NewFile : public OutputFile {};

// The contents of a file that empty_by_replacing took out of its name; they are
// freed when the object goes, which may be on another thread.
class OldContents {
 public:
  virtual ~OldContents() = default;
};

// What a write through a name reaches.
class WriteTarget {
 public:
  enum class Kind {
    kNone,     // no file yet: the write makes one
    kRegular,  // an existing regular file
    kOther,    // a device, a FIFO or a pipe, written as it is
  };

  virtual ~WriteTarget() = default;

  Kind kind() const { return kind_; }
  // Of a regular file: which file, its number of names and its size.
  const FileIdentity& identity() const { return identity_; }
  unsigned link_count() const { return link_count_; }
  std::uintmax_t size() const { return size_; }
  // Whether a write through either would write the same file, or make it.
  bool same_file(const WriteTarget& other) const;

  // Makes the file of a target of none yet, empty, with the permissions a plain
  // create gives; false when the system refuses. The target is then regular.
  virtual bool create() = 0;
  // Empties a regular file where it is.
  virtual bool empty() = 0;
  // Empties a regular file of one name by putting an empty file in its place,
  // as replace_with puts a new one, so that the name shows an empty file at
  // once; the target is then that file. Null when that cannot be done (its
  // folder may not be written, the file is another user's): empty() it then.
  virtual std::unique_ptr<OldContents> empty_by_replacing() = 0;
  // The file itself, written in place from its start. `text` asks for the
  // platform's line ends.
  virtual std::unique_ptr<OutputFile> open_in_place(bool text) = 0;
  // A new, empty file in the folder of a regular file or of one to be made,
  // readable and writable by its owner only, with the owner and group of the
  // file it is to replace. Null when no file can be made there, or when it
  // could not be given that owner (another user's file, which only a write
  // in place keeps theirs).
  virtual std::unique_ptr<NewFile> create_beside(bool text) = 0;
  // Gives `file` the permission bits of the file it replaces (or those a
  // newly created one gets) and puts it in that file's place in one step, once
  // the place is seen to hold the file reached, none, or a regular file that
  // took its place since (the later file wins, as a later plain write would);
  // false when it holds anything else, or the system refused. The target is
  // then the new file.
  virtual bool replace_with(NewFile& file) = 0;
  // Forces the folder to disk, so that a replacement survives a power loss;
  // false when that failed.
  virtual bool sync_folder() = 0;

 protected:
  Kind kind_ = Kind::kNone;
  FileIdentity identity_;
  unsigned link_count_ = 0;
  std::uintmax_t size_ = 0;
  // The folder of its place and its name there; for none yet, where the file
  // would be made.
  FileIdentity folder_;
  std::filesystem::path name_in_folder_;
};

inline bool WriteTarget::same_file(const WriteTarget& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kRegular: return identity_ == other.identity_;
    case Kind::kNone: return folder_ == other.folder_ && name_in_folder_ == other.name_in_folder_;
    case Kind::kOther: break;
  }
  return false;  // a device is never the same file as anything
}

// Reaches `name` for writing, without changing anything yet: null where a
// plain write through it would be refused (a missing folder, a file the player
// may not write, a link the system will not follow).
std::unique_ptr<WriteTarget> reach_for_writing(const std::filesystem::path& name);

// From hold_signals on, Ctrl-C and the signals that end a run wait until
// release_signals, so that the rename of a commit and the last look at the
// interrupt before it come as one: a signal lands before both or after both.
void hold_signals();
// Ends the hold: a signal that came meanwhile takes effect now.
void release_signals();

// How many processors the process may use: those of its affinity mask, fewer
// where a CPU quota (a Linux cgroup's) allows less time than that, at least 1.
// Asked once: each asking reads system files.
unsigned usable_processors();

// Starts `work` on a thread of its own, named kThreadName where threads have
// names. Ctrl-C, Ctrl-Z and the signals that end a run never land on that
// thread, so they always meet the main thread's handling and its hold. Throws
// std::system_error when no thread can be started.
inline constexpr const char* kThreadName = "kestrine work";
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
// opened. The lock goes with the object, on the thread that took it; no lock
// file is made.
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
