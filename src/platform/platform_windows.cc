// Windows implementation of the platform layer: the console API for the
// interrupt, the cursor and telling a console from a file, the C runtime's conio
// calls for the keyboard, the file API for replacing the binary file, and a
// mutex of the system's for runs that take turns on it. Names and arguments
// are UTF-8 inside the program and UTF-16 at the API.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <conio.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

namespace fs = std::filesystem;

// Ctrl-C, Ctrl-Break and the console's other control events. Windows runs the
// handler on a thread of its own, while the main thread goes on. The handler
// records the interrupt; the run sees it through interrupted() per line, sector
// or record and unwinds, so destructors show the cursor and remove the
// temporary binary file, and "Aborting." comes out after everything printed.
//
// For Ctrl-C and Ctrl-Break the process goes on once the handler returns TRUE.
// For a closed console, a logoff or a shutdown Windows ends the process as soon
// as the handler returns, so the handler holds it until the main thread has
// unwound; Windows' own time limit for those events still bounds the wait.
//
// A read that never returns by itself (a pipe that stays silent) keeps the run
// from looking. So when the run has not taken notice after kGraceMilliseconds,
// or at a second Ctrl-C, the handler's thread ends the process itself, after
// showing the cursor and removing the temporary file; text still in the
// stream buffers is lost on that path.
constexpr DWORD kGraceMilliseconds = 2000;
constexpr char kAbortingText[] = "\r\n\r\nAborting.\r\n";  // the reporter's text, in text mode

std::atomic<bool> interrupt_seen{false};
std::atomic<bool> interrupt_noticed{false};
HANDLE noticed_event = nullptr;   // set with interrupt_noticed
HANDLE finished_event = nullptr;  // set as the process exits normally

// What the handler's path has to undo.
std::atomic<bool> cursor_hidden{false};
CONSOLE_CURSOR_INFO shown_cursor{};
std::mutex pending_mutex;
fs::path pending_temporaries[2];  // guarded by pending_mutex; empty when none

void signal_finished() { SetEvent(finished_event); }

void write_to_standard_output(const char* bytes, DWORD length) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, length, &written, nullptr);
}

[[noreturn]] void end_from_handler() {
  if (cursor_hidden) SetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &shown_cursor);
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    for (const fs::path& temporary : pending_temporaries) {
      if (!temporary.empty()) DeleteFileW(temporary.c_str());
    }
  }
  write_to_standard_output(kAbortingText, sizeof kAbortingText - 1);
  // Not ExitProcess: the main thread may hold the C runtime's locks, and exit
  // code would wait for them.
  TerminateProcess(GetCurrentProcess(), 1);
  for (;;) Sleep(INFINITE);
}

// Held by the main thread across a commit's last look at the interrupt and its
// rename (hold_signals); the handler waits for it before it records anything.
SRWLOCK commit_lock = SRWLOCK_INIT;

BOOL WINAPI on_console_control(DWORD event) {
  AcquireSRWLockShared(&commit_lock);
  ReleaseSRWLockShared(&commit_lock);
  const bool second = interrupt_seen.exchange(true);
  if (second && !interrupt_noticed) end_from_handler();
  if (WaitForSingleObject(noticed_event, kGraceMilliseconds) != WAIT_OBJECT_0 &&
      !interrupt_noticed) {
    end_from_handler();
  }
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    WaitForSingleObject(finished_event, INFINITE);
  }
  return TRUE;
}

// GetConsoleMode succeeds only on a console handle; _isatty would also call the
// NUL device a terminal.
bool is_console(DWORD standard_handle) {
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(standard_handle);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void flush_standard_output() {
  std::cout.flush();
  std::fflush(stdout);
}

// conio gives the codes the pair search expects: one per key, two for a
// function or cursor key (0 or 224, then the scan code), no echo.
class ConsoleKeyboard final : public Keyboard {
 public:
  bool key_waiting() override { return _kbhit() != 0; }

  int read_key() override {
    const int code = _getch();
    // _getch reads with Ctrl-C processing switched off, so a Ctrl-C that lands
    // in that moment arrives as code 3 instead of raising the interrupt.
    if (code == 3) {
      interrupt_seen = true;
      return -1;
    }
    return code;
  }

  void discard_input() override { FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)); }
};

// The priority classes from low to high (real time left out: it would starve
// the console's own input handling).
constexpr DWORD kClasses[] = {IDLE_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS,
                              NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                              HIGH_PRIORITY_CLASS};
constexpr int kClassCount = static_cast<int>(std::size(kClasses));

// Idle is the lowest class; regular keeps the class the program was started
// with; foreground server is one class above it, time-critical two.
DWORD windows_priority_class(std::int32_t priority_class, DWORD start) {
  int place = kClassCount / 2;  // a start class outside the list counts as normal
  for (int i = 0; i < kClassCount; ++i) {
    if (kClasses[i] == start) place = i;
  }
  switch (priority_class) {
    case 1: return IDLE_PRIORITY_CLASS;
    case 2: return start;
    case 3: return kClasses[std::min(place + 2, kClassCount - 1)];
    case 4: return kClasses[std::min(place + 1, kClassCount - 1)];
    default: return 0;
  }
}

// The delta raises the thread within its class: 0 to 10 normal, 11 to 21 one
// step above, 22 to 31 the highest.
int windows_thread_priority(std::int32_t priority_delta) {
  switch (priority_delta * 3 / 32) {
    case 0: return THREAD_PRIORITY_NORMAL;
    case 1: return THREAD_PRIORITY_ABOVE_NORMAL;
    default: return THREAD_PRIORITY_HIGHEST;
  }
}

// MoveFileExW gives the replaced file the new file's attributes; these carry
// over what the player set on the old one. The read-only attribute is the
// caller's business, and the access list is the one the directory hands down.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void keep_attributes(const fs::path& from, DWORD old_attributes) {
  const DWORD new_attributes = GetFileAttributesW(from.c_str());
  if (old_attributes == INVALID_FILE_ATTRIBUTES || new_attributes == INVALID_FILE_ATTRIBUTES)
    return;
  const DWORD wanted = (new_attributes & ~kKeptAttributes) | (old_attributes & kKeptAttributes);
  if (wanted != new_attributes) SetFileAttributesW(from.c_str(), wanted);
}

// Text at the edge of the program is UTF-8 inside and UTF-16 in the Windows API.
std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
  return result;
}

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
  return result;
}

// The C runtime's reading of a command line, so an argument comes out as the
// narrow argv had it, only in full: white space outside quotes separates, 2n
// backslashes before a quote give n and the quote opens or closes, 2n+1 give n
// and a literal quote, and "" inside quotes is a literal quote that closes them
// (msvcrt's rule). The program's own name, first, is skipped up to the white
// space after it, a quoted name up to its closing quote first.
std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::size_t i = 0;
  if (i < line.size() && line[i] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  std::vector<std::wstring> arguments;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == line.size()) return arguments;
    std::wstring argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else {
          if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
            argument += L'"';
            ++i;
          }
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')))
          argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
}

// Standard output while it is a console. The C runtime would hand the bytes to
// the console in its code page (OEM by default, which garbles UTF-8); the
// console takes UTF-16 as it is. Line feeds become CR LF, as in text mode.
class ConsoleOutput final : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  ~ConsoleOutput() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (pptr() == epptr()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  // Writes what is buffered but a character whose last bytes are still to come.
  int sync() override {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t complete = complete_length(std::string_view(pbase(), held));
    std::wstring text;
    for (wchar_t c : wide_from_utf8(std::string_view(pbase(), complete))) {
      if (c == L'\n') text += L'\r';
      text += c;
    }
    bool ok = true;
    for (std::size_t done = 0; done < text.size() && ok;) {
      DWORD written = 0;
      ok = WriteConsoleW(console_, text.data() + done, static_cast<DWORD>(text.size() - done),
                         &written, nullptr) != 0 &&
           written > 0;
      done += written;
    }
    std::memmove(buffer_, pbase() + complete, held - complete);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(held - complete));
    return ok ? 0 : -1;
  }

 private:
  // The length of `bytes` without an unfinished UTF-8 sequence at its end.
  static std::size_t complete_length(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if (c < 0x80) break;
      if (c < 0xC0) continue;  // a continuation byte
      const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return needed > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
  }

  HANDLE console_;
  // Room for the progress updates that can come between two writes of them.
  char buffer_[1 << 15];
};

// Never destroyed while std::cout may still use it: end_console hands std::cout
// its own buffer back first.
ConsoleOutput* console_output = nullptr;
std::streambuf* saved_output_buffer = nullptr;

// What the system tells of the file or folder `name` names, opened for that
// alone while others may go on using it; none for what is not on a disk.
std::optional<BY_HANDLE_FILE_INFORMATION> disk_information(const fs::path& name) {
  HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return information;
}

FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// A console that no other process shares was made for this one: Explorer
// started it, and the window goes when it ends.
bool console_of_its_own() {
  if (!is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE)) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

fs::path file_path(const std::string& name) { return fs::path(wide_from_utf8(name)); }

std::vector<std::string> program_arguments(int, char**) {
  // The narrow argv holds the ANSI code page's stand-ins for other letters.
  std::vector<std::string> arguments;
  for (const std::wstring& argument : split_command_line(GetCommandLineW())) {
    arguments.push_back(utf8_from_wide(argument));
  }
  return arguments;
}

void begin_console() {
  // A file or a pipe gets the bytes as they are.
  if (!stdout_is_terminal() || console_output) return;
  std::cout.flush();
  console_output = new ConsoleOutput(GetStdHandle(STD_OUTPUT_HANDLE));
  saved_output_buffer = std::cout.rdbuf(console_output);
}

void end_console() {
  flush_standard_output();
  if (!interrupt_seen && console_of_its_own()) {
    std::cout << "Press any key to close this window." << std::flush;
    // Keys typed during the run (the space bar) must not close it at once.
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    _getch();
  }
  if (console_output != nullptr) {
    std::cout.rdbuf(saved_output_buffer);
    delete console_output;
    console_output = nullptr;
  }
}

void install_interrupt_handler() {
  if (noticed_event == nullptr) {
    // Without them the handler can only end the process at once.
    noticed_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(signal_finished);
  }
  // A process started with Ctrl-C ignored (a new process group) takes it again.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool interrupted() {
  if (!interrupt_seen) return false;
  if (!interrupt_noticed.exchange(true)) SetEvent(noticed_event);
  return true;
}

// Every control event is told as Ctrl-C is: the console's own end of the process
// leaves no exit status to tell from.
bool ended_by_signal() { return false; }
void end_by_signal() {}

std::ostream& standard_output() { return std::cout; }

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool is_standard_output(const fs::path& name) {
  BY_HANDLE_FILE_INFORMATION out{};
  // A console or a pipe has no file identity to compare.
  if (!GetFileInformationByHandle(GetStdHandle(STD_OUTPUT_HANDLE), &out)) return false;
  const std::optional<BY_HANDLE_FILE_INFORMATION> named = disk_information(name);
  return named && identity_from(*named) == identity_from(out);
}

void hide_cursor() {
  if (cursor_hidden || !stdout_is_terminal()) return;
  flush_standard_output();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_CURSOR_INFO info{};
  if (!GetConsoleCursorInfo(out, &info)) return;
  shown_cursor = info;
  info.bVisible = FALSE;
  cursor_hidden = true;
  if (!SetConsoleCursorInfo(out, &info)) cursor_hidden = false;
}

void show_cursor() {
  if (!cursor_hidden) return;
  flush_standard_output();
  SetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &shown_cursor);
  cursor_hidden = false;
}

std::unique_ptr<Keyboard> open_console_keyboard() {
  if (!stdin_is_terminal()) return no_keyboard();
  return std::make_unique<ConsoleKeyboard>();
}

namespace {

// The priority within its class that set_thread_priority gave the search's
// thread, for the threads that work beside it; kNoThreadPriority until then.
constexpr int kNoThreadPriority = INT_MIN;
std::atomic<int> run_thread_priority{kNoThreadPriority};

}  // namespace

void set_thread_priority(std::int32_t priority_class, std::int32_t priority_delta) {
  const DWORD start = GetPriorityClass(GetCurrentProcess());
  if (start == 0) return;
  const DWORD windows_class = windows_priority_class(priority_class, start);
  if (windows_class == 0) return;
  // The class belongs to the process, every thread's; the priority within
  // it to the calling thread alone, the search's.
  if (windows_class != start) SetPriorityClass(GetCurrentProcess(), windows_class);
  const int thread_priority = windows_thread_priority(std::clamp(priority_delta, 0, 31));
  if (SetThreadPriority(GetCurrentThread(), thread_priority)) {
    run_thread_priority.store(thread_priority, std::memory_order_relaxed);
  }
}

void follow_priority() {
  thread_local int followed = kNoThreadPriority;
  const int wanted = run_thread_priority.load(std::memory_order_relaxed);
  if (wanted == kNoThreadPriority || wanted == followed) return;
  followed = wanted;
  SetThreadPriority(GetCurrentThread(), wanted);
}

namespace {

// The final path of an open file, links and junctions followed; empty when the
// system cannot tell it.
fs::path final_path(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = 0;
  for (int tries = 0; tries < 2; ++tries) {
    length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED);
    if (length < buffer.size()) break;
    buffer.resize(length + 1);  // the size asked for, with its terminator
  }
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  // \\?\C:\dir\file as C:\dir\file, \\?\UNC\server\share as \\server\share, while
  // short enough to do without the long-path prefix.
  if (length < MAX_PATH && buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
  if (length < MAX_PATH && buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
  return buffer;
}

// The identity of what `path` names now, when it is a regular file.
std::optional<FileIdentity> regular_identity(const fs::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = disk_information(path);
  if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  return identity_from(*information);
}

void remember_temporary(const fs::path& path) {
  // Remembered for the handler's path, which cannot run the destructors.
  std::lock_guard<std::mutex> lock(pending_mutex);
  for (fs::path& temporary : pending_temporaries) {
    if (temporary.empty()) {
      temporary = path;
      return;
    }
  }
}

void forget_temporary(const fs::path& path) {
  std::lock_guard<std::mutex> lock(pending_mutex);
  for (fs::path& temporary : pending_temporaries) {
    if (temporary == path) temporary.clear();
  }
}

// A file written through the C++ library's file buffer, by its path: the
// library's text mode gives the report its CR LF line ends.
template <class Base>
class PathFile : public Base {
 public:
  PathFile(fs::path path, std::ios::openmode mode) : path_(std::move(path)) {
    open_ = buffer_.open(path_, mode) != nullptr;
  }
  PathFile(const PathFile&) = delete;
  PathFile& operator=(const PathFile&) = delete;

  bool is_open() const { return open_; }
  const fs::path& path() const { return path_; }

  bool write(const char* bytes, std::size_t size) override {
    return open_ && buffer_.sputn(bytes, static_cast<std::streamsize>(size)) ==
                        static_cast<std::streamsize>(size);
  }
  // Windows has no call that starts writing a file out without waiting for
  // it, and finds the room as the file is written.
  void start_writing_out() override {}
  void reserve(std::uintmax_t) override {}

  bool cut_here() override {
    if (!open_ || buffer_.pubsync() != 0) return false;
    const std::streamoff end = buffer_.pubseekoff(0, std::ios::cur, std::ios::out);
    std::error_code error;
    if (end >= 0) fs::resize_file(path_, static_cast<std::uintmax_t>(end), error);
    return end >= 0 && !error;
  }

  bool sync() override {
    if (!open_ || buffer_.pubsync() != 0) return false;
    // FlushFileBuffers wants a handle with write access.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(file) != 0;
    return CloseHandle(file) != 0 && ok;
  }

  // A file that is open may not be moved.
  bool close() {
    const bool ok = !open_ || buffer_.close() != nullptr;
    open_ = false;
    return ok;
  }

 private:
  fs::path path_;
  std::filebuf buffer_;
  bool open_ = false;
};

class WindowsNewFile final : public PathFile<NewFile> {
 public:
  using PathFile::PathFile;
  ~WindowsNewFile() override {
    close();
    if (!placed_) {
      DeleteFileW(path().c_str());
      forget_temporary(path());
    }
  }
  WindowsNewFile(const WindowsNewFile&) = delete;
  WindowsNewFile& operator=(const WindowsNewFile&) = delete;

  void placed() {
    placed_ = true;
    forget_temporary(path());
  }

 private:
  bool placed_ = false;
};

std::ios::openmode mode_of(bool text) { return text ? std::ios::openmode{} : std::ios::binary; }

constexpr ULONGLONG kMoveRetryMilliseconds = 200;

// Windows moves a file over another only while no handle has the old one open,
// and a run that starts beside this one opens it for a moment to learn which
// file its lock is for; so a refusal is tried again for a little while.
bool move_over(const fs::path& from, const fs::path& to) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // Write-through: the call returns once the move itself is on disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        GetTickCount64() - start >= kMoveRetryMilliseconds) {
      return false;
    }
    Sleep(1);
  }
}

// Windows follows no link that another user could slip in as the player's, so
// the file reached is told by its final path, and checked by its identity
// before it is replaced.
class WindowsTarget final : public WriteTarget {
 public:
  explicit WindowsTarget(fs::path name) : path_(std::move(name)) {}

  // The file open as `file`, for writing.
  void reached(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
      kind_ = Kind::kOther;
      return;
    }
    kind_ = Kind::kRegular;
    identity_ = identity_from(information);
    link_count_ = information.nNumberOfLinks;
    size_ = (std::uintmax_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    const fs::path found = final_path(file);
    if (!found.empty()) path_ = found;
  }

  // None yet: made in the folder the name gives.
  bool place_new() {
    const fs::path folder = path_.parent_path().empty() ? fs::path(L".") : path_.parent_path();
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = disk_information(folder);
    if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        path_.filename().empty())
      return false;
    folder_ = identity_from(*information);
    name_in_folder_ = path_.filename();
    return true;
  }

  bool create() override {
    if (kind_ != Kind::kNone) return kind_ == Kind::kRegular;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    reached(file);
    CloseHandle(file);
    return kind_ == Kind::kRegular;
  }

  bool empty() override {
    if (kind_ != Kind::kRegular) return false;
    std::error_code error;
    fs::resize_file(path_, 0, error);
    if (error) return false;
    size_ = 0;
    return true;
  }

  // An open old file would keep the new one from its name, so a file is
  // emptied in place here.
  std::unique_ptr<OldContents> empty_by_replacing() override { return nullptr; }

  std::unique_ptr<OutputFile> open_in_place(bool text) override {
    if (kind_ == Kind::kNone && !create()) return nullptr;
    // A regular file is written over from its start; a device as it is.
    const std::ios::openmode mode =
        std::ios::out | mode_of(text) | (kind_ == Kind::kRegular ? std::ios::in : std::ios::trunc);
    auto file = std::make_unique<PathFile<OutputFile>>(path_, mode);
    if (!file->is_open()) return nullptr;
    return file;
  }

  std::unique_ptr<NewFile> create_beside(bool text) override {
    if (kind_ == Kind::kOther) return nullptr;
    // Beside the file it replaces, so the move stays on its volume; a short
    // name, so that any name the target may have works.
    const fs::path directory = path_.parent_path();
    const std::wstring stem = L".kestrine" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = directory / (stem + std::to_wstring(attempt));
      HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        remember_temporary(candidate);
        auto made = std::make_unique<WindowsNewFile>(
            candidate, std::ios::out | std::ios::trunc | mode_of(text));
        if (!made->is_open()) return nullptr;
        return made;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
  }

  bool replace_with(NewFile& replacement) override {
    auto& file = static_cast<WindowsNewFile&>(replacement);
    if (!file.close()) return false;
    // The place must hold the file reached, or none, or a regular file that
    // took its place since (a run beside this one replaced it: the later file
    // wins, as a later plain write would).
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !regular_identity(path_)) return false;
    keep_attributes(file.path(), attributes);
    if (!move_over(file.path(), path_)) return false;
    file.placed();
    kind_ = Kind::kRegular;
    if (const std::optional<FileIdentity> now = regular_identity(path_)) identity_ = *now;
    link_count_ = 1;
    return true;
  }

  // MOVEFILE_WRITE_THROUGH has made the move durable already.
  bool sync_folder() override { return true; }

 private:
  fs::path path_;  // the file reached, or the name of one to be made
};

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& name) { return regular_identity(name); }

namespace {

// A file opened for reading once. Others may rename, delete or write the name
// meanwhile (FILE_SHARE_DELETE): the handle keeps reading the file it opened.
class WindowsInputFile final : public InputFile {
 public:
  explicit WindowsInputFile(HANDLE file) : file_(file) {
    LARGE_INTEGER size{};
    regular_ = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) != 0;
    size_ = regular_ ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  }
  ~WindowsInputFile() override { CloseHandle(file_); }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  bool regular() const override { return regular_; }
  std::uint64_t size() const override { return size_; }

  std::ptrdiff_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file_, buffer, chunk(size), &read, &at)) {
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(read);
  }

  std::ptrdiff_t read_next(char* buffer, std::size_t size) override {
    DWORD read = 0;
    if (!ReadFile(file_, buffer, chunk(size), &read, nullptr)) {
      // A pipe whose writer is gone has ended.
      return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(read);
  }

  std::size_t waiting() override { return 0; }  // a read of a pipe may wait

 private:
  static DWORD chunk(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  }

  HANDLE file_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<InputFile> open_input_file(const fs::path& name) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsInputFile>(file);
}

std::unique_ptr<WriteTarget> reach_for_writing(const fs::path& name) {
  auto target = std::make_unique<WindowsTarget>(name);
  // Opened for writing as a plain write opens it, but without cutting it.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND || !target->place_new()) return nullptr;
    return target;
  }
  target->reached(file);
  CloseHandle(file);
  return target;
}

// Only the main thread holds and releases, and a hold may last to the end of the
// run, so a second hold (the next run in the unit tests) must not wait on it.
bool commit_lock_held = false;

void hold_signals() {
  if (commit_lock_held) return;
  AcquireSRWLockExclusive(&commit_lock);
  commit_lock_held = true;
}

void release_signals() {
  if (!commit_lock_held) return;
  commit_lock_held = false;
  ReleaseSRWLockExclusive(&commit_lock);
}

unsigned usable_processors() {
  static const unsigned count = [] {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned allowed = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
      for (; process != 0; process &= process - 1) ++allowed;
    }
    if (allowed == 0) allowed = std::thread::hardware_concurrency();
    return std::max(allowed, 1u);
  }();
  return count;
}

// The console's control handler runs on a thread the system starts for it, so
// a thread of the program's own needs nothing more.
std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

namespace {

// Runs on one binary file wait on a mutex of the system's, named by the file's
// identity, not on a lock of the file: a byte-range lock needs a handle open
// on the file, and Windows moves a file over another only when no handle has
// the old one open (but for the POSIX rename of recent NTFS, which FAT drives,
// network shares, older Windows and Wine lack), so a run waiting for its turn
// would make the commit of the run before it fail. The system removes the
// mutex with its last handle, and a run that ends while it holds the mutex,
// however it ends, gives it up, so nothing is left behind.
class MutexLock final : public FileLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  // A mutex belongs to the thread that took it, so the lock goes on that thread.
  ~MutexLock() override {
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

  void owned() { owned_ = true; }

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

constexpr DWORD kLockLookMilliseconds = 20;

// In the global namespace, so that runs in other sessions of the machine (a
// scheduled task, another login) take turns too.
std::wstring lock_name(const FileIdentity& identity) {
  std::wstring name = L"Global\\kestrine";
  for (const std::uint64_t part : {identity.device, identity.file}) {
    name += L'-';
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(part >> shift) & 15];
  }
  return name;
}

}  // namespace

std::unique_ptr<FileLock> lock_file(const fs::path& name,
                                    const std::function<void()>& while_waiting) {
  for (;;) {
    const std::optional<FileIdentity> held = regular_identity(name);
    if (!held) return nullptr;
    // Null where another user made the mutex and keeps it from this one: the
    // run goes on as a run without a lock.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name(*held).c_str());
    if (mutex == nullptr) return nullptr;
    auto lock = std::make_unique<MutexLock>(mutex);
    for (;;) {
      const DWORD waited = WaitForSingleObject(mutex, kLockLookMilliseconds);
      // Abandoned: the run before ended while it held the lock, and left the
      // file as its end found it.
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
      if (waited != WAIT_TIMEOUT) return nullptr;
      while_waiting();
    }
    lock->owned();
    if (regular_identity(name) == held) return lock;
  }
}

// Left to the Windows heap as it is: only the GNU C library's allocator was
// measured.
void keep_freed_memory() {}

// The C runtime keeps descriptors 0 to 2 for the standard streams whether or not
// they have a handle, so no file that the run opens takes one of their places.
void open_missing_standard_descriptors() {}

}  // namespace kestrine::platform
