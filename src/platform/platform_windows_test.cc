// What the Windows platform layer must get right beyond what the end-to-end
// cases see: telling a console from other handles, Ctrl-C, priorities, and
// replacing a file through the file API.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

namespace fs = std::filesystem;

// Points a standard handle elsewhere for the life of the object.
class StandardHandle {
 public:
  StandardHandle(DWORD which, HANDLE replacement) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which_, replacement);
  }
  ~StandardHandle() { SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // No process id in the name: a death test's child works in its parent's directory.
    dir_ = fs::temp_directory_path() /
           (std::string("kestrine-windows-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

// Names are UTF-8 inside the program; the file API gets them in UTF-16.
TEST_F(WindowsFiles, FileNamesAreUtf8) {
  const std::string name = "\xE6\xB8\xAF\xE5\x8F\xA3 \xE0\xA4\xB9.txt";  // 港口 ह.txt
  EXPECT_EQ(file_path(name).wstring(), L"\u6e2f\u53e3 \u0939.txt");
  const fs::path path = dir_ / file_path(name);
  write(path, "1 2\n");
  EXPECT_NE(GetFileAttributesW((dir_.wstring() + L"\\\u6e2f\u53e3 \u0939.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(contents(path), "1 2\n");
}

// _isatty calls the NUL device a terminal, and conio reads the console's
// keyboard even behind a redirected standard input.
TEST_F(WindowsFiles, OnlyAConsoleIsATerminal) {
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  write(dir_ / "plain.txt", "x");
  HANDLE plain = CreateFileW((dir_ / "plain.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0));

  const struct {
    const char* what;
    HANDLE in;
    HANDLE out;
  } cases[] = {{"NUL device", nul, nul}, {"file", plain, plain}, {"pipe", pipe_read, pipe_write}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandardHandle in(STD_INPUT_HANDLE, c.in);
    StandardHandle out(STD_OUTPUT_HANDLE, c.out);
    EXPECT_FALSE(stdin_is_terminal());
    EXPECT_FALSE(stdout_is_terminal());
    EXPECT_FALSE(open_console_keyboard()->key_waiting());
  }
  for (HANDLE h : {nul, plain, pipe_read, pipe_write}) CloseHandle(h);
}

// Not 0: Wine ends a process whose handlers let Ctrl-C through with status 0.
constexpr int kLivedOn = 7;

// Runs in a process of its own with a console of its own, so that the event
// reaches no other process and the interrupt stays out of the other tests.
void raise_ctrl_c(bool started_ignoring_ctrl_c) {
  FreeConsole();
  if (!AllocConsole()) std::_Exit(3);
  // What a process started in a new process group inherits.
  if (started_ignoring_ctrl_c) SetConsoleCtrlHandler(nullptr, TRUE);
  install_interrupt_handler();
  if (interrupted()) std::_Exit(2);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::_Exit(3);
}

// Bounded, so that a handler that never came ends the test instead of hanging it.
bool wait_for_interrupt() {
  for (int i = 0; i < 1000; ++i) {
    if (interrupted()) return true;
    Sleep(10);
  }
  return false;
}

[[noreturn]] void notice_and_live_on(bool started_ignoring_ctrl_c) {
  raise_ctrl_c(started_ignoring_ctrl_c);
  if (!wait_for_interrupt()) std::_Exit(1);
  // A handler that let the event go on would have the process ended by now.
  Sleep(500);
  std::_Exit(kLivedOn);
}

// A run stuck where it cannot look (a silent pipe, say) never calls interrupted().
[[noreturn]] void never_notice(const fs::path& target) {
  const auto reached = reach_for_writing(target);
  if (!reached || !reached->create_beside(false)) std::_Exit(3);
  raise_ctrl_c(false);
  Sleep(20000);
  std::_Exit(kLivedOn);
}

// (Ctrl-Break takes the same way through the handler, but Wine cannot raise it.)
TEST(WindowsInterrupt, RecordedAndTheProcessLivesOnToUnwind) {
  EXPECT_EXIT(notice_and_live_on(false), ::testing::ExitedWithCode(kLivedOn), "");
  EXPECT_EXIT(notice_and_live_on(true), ::testing::ExitedWithCode(kLivedOn), "");
}

TEST_F(WindowsFiles, UnnoticedInterruptEndsTheProcessAndRemovesTheTemporaryFile) {
  EXPECT_EXIT(never_notice(dir_ / "ports.bin"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(entries(), 0u);
}

// Regular keeps the class the program was started with, the two high classes
// go above it, idle goes to the bottom.
TEST(WindowsPriority, ClassAndDeltaMapping) {
  const struct {
    DWORD start;
    int priority_class;
    int delta;
    DWORD windows_class;
    int thread_priority;
  } cases[] = {
      {NORMAL_PRIORITY_CLASS, 1, 0, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {NORMAL_PRIORITY_CLASS, 1, 31, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},
      {NORMAL_PRIORITY_CLASS, 2, 10, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {NORMAL_PRIORITY_CLASS, 2, 11, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
      {NORMAL_PRIORITY_CLASS, 2, 21, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
      {NORMAL_PRIORITY_CLASS, 2, 22, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},
      {NORMAL_PRIORITY_CLASS, 3, 0, HIGH_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {NORMAL_PRIORITY_CLASS, 4, 15, ABOVE_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
      {BELOW_NORMAL_PRIORITY_CLASS, 2, 0, BELOW_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {BELOW_NORMAL_PRIORITY_CLASS, 3, 0, ABOVE_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {BELOW_NORMAL_PRIORITY_CLASS, 4, 0, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {IDLE_PRIORITY_CLASS, 1, 0, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {ABOVE_NORMAL_PRIORITY_CLASS, 3, 0, HIGH_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
      {HIGH_PRIORITY_CLASS, 4, 0, HIGH_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("started in class " + std::to_string(c.start) + ", /p" +
                 std::to_string(c.priority_class) + " /d" + std::to_string(c.delta));
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), c.start));
    set_thread_priority(c.priority_class, c.delta);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), c.windows_class);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), c.thread_priority);
  }
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// Writes `bytes` to a new file beside `target` and puts it in its place.
bool replace(const fs::path& target, const std::string& bytes) {
  const auto reached = reach_for_writing(target);
  if (!reached) return false;
  const auto file = reached->create_beside(false);
  return file && file->write(bytes.data(), bytes.size()) && file->sync() &&
         reached->replace_with(*file);
}

TEST_F(WindowsFiles, NewFilesBesideTheTarget) {
  const fs::path target = dir_ / "ports.bin";
  const auto reached = reach_for_writing(target);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->kind(), WriteTarget::Kind::kNone);
  const auto first = reached->create_beside(false);
  const auto second = reached->create_beside(false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(entries(), 2u);
  for (const auto& made : fs::directory_iterator(dir_)) {
    EXPECT_TRUE(made.is_regular_file());
    EXPECT_EQ(made.file_size(), 0u);
  }
  EXPECT_FALSE(reach_for_writing(dir_ / "missing" / "ports.bin"));
}

TEST_F(WindowsFiles, ReplaceTakesThePlaceOfTheOldFile) {
  const fs::path target = dir_ / "ports.bin";
  for (const char* old_bytes : {static_cast<const char*>(nullptr), "old"}) {
    SCOPED_TRACE(old_bytes ? "over an existing file" : "where there is none");
    if (old_bytes) write(target, old_bytes);
    EXPECT_TRUE(replace(target, "new"));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(), 1u);
    fs::remove(target);
  }
}

// A run that starts beside this one opens the old file for a moment, to learn
// which file its lock is for; a replacement meanwhile waits for it.
TEST_F(WindowsFiles, ReplaceWaitsOutAMomentsLookAtTheOldFile) {
  const fs::path target = dir_ / "ports.bin";
  write(target, "old");
  HANDLE look =
      CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(look, INVALID_HANDLE_VALUE);
  std::thread done([look] {
    Sleep(50);
    CloseHandle(look);
  });
  EXPECT_TRUE(replace(target, "new"));
  done.join();
  EXPECT_EQ(contents(target), "new");
}

// A file that took the name after the target was reached is not replaced.
TEST_F(WindowsFiles, ReplaceRefusedWhenTheNameNowHoldsAnotherFile) {
  const fs::path target = dir_ / "ports.bin";
  write(target, "old");
  const auto reached = reach_for_writing(target);
  ASSERT_TRUE(reached);
  const auto file = reached->create_beside(false);
  ASSERT_TRUE(file && file->write("new", 3));
  fs::remove(target);
  fs::create_directory(target);
  EXPECT_FALSE(reached->replace_with(*file));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(WindowsFiles, ReplaceKeepsHiddenAndSystem) {
  const fs::path target = dir_ / "ports.bin";
  write(target, "old");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), kept));
  if ((GetFileAttributesW(target.c_str()) & kept) != kept) {
    GTEST_SKIP() << "this file system keeps no such attributes";
  }
  ASSERT_TRUE(replace(target, "new"));
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(GetFileAttributesW(target.c_str()) & kept, kept);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The file behind a link is replaced, beside itself, and the link is kept.
TEST_F(WindowsFiles, ReplaceThroughASymbolicLink) {
  fs::create_directories(dir_ / "real");
  const fs::path real = dir_ / "real" / "ports.bin";
  const fs::path link = dir_ / "link.bin";
  write(real, "old");
  if (!CreateSymbolicLinkW(link.c_str(), L"real\\ports.bin",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no right to make symbolic links here";
  }
  ASSERT_TRUE(replace(link, "new"));
  EXPECT_EQ(contents(real), "new");
  EXPECT_EQ(contents(link), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), {}), 1);
}

std::wstring environment(const wchar_t* variable) {
  wchar_t value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(variable, value, std::size(value));
  return length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

constexpr ULONGLONG kPeerPatienceMilliseconds = 60000;

// The other process of the lock tests: this test program run again with
// KESTRINE_LOCK_PEER set. The Windows stage runs it too, to hold a binary
// file's lock while runs of kestrine.exe start.
TEST(WindowsLockPeer, PlaysItsPart) {
  const std::wstring role = environment(L"KESTRINE_LOCK_PEER");
  if (role.empty()) GTEST_SKIP() << "the other process of the lock tests";
  const fs::path file = environment(L"KESTRINE_LOCK_FILE");
  const fs::path marker = environment(L"KESTRINE_LOCK_MARKER");
  const ULONGLONG start = GetTickCount64();
  const auto patience = [start] {
    if (GetTickCount64() - start > kPeerPatienceMilliseconds) throw std::runtime_error("no turn");
  };
  if (role == L"append") {
    // A run: it waits for its turn, saying so by the marker, then adds its
    // text to what the run before it wrote.
    const auto lock = lock_file(file, [&] {
      if (!fs::exists(marker)) write(marker, "");
      patience();
    });
    ASSERT_TRUE(lock);
    const std::wstring text = environment(L"KESTRINE_LOCK_TEXT");
    ASSERT_TRUE(replace(file, contents(file) + std::string(text.begin(), text.end())));
  } else if (role == L"hold") {
    // Holds the lock from the marker's making to its removal.
    const auto lock = lock_file(file, patience);
    ASSERT_TRUE(lock);
    write(marker, "");
    while (fs::exists(marker)) {
      patience();
      Sleep(10);
    }
  } else {
    FAIL() << "no such part";
  }
}

// A peer in a process of its own, its output dropped; ended if still running
// when the object goes.
class Peer {
 public:
  Peer(const wchar_t* role, const fs::path& file, const fs::path& marker,
       const wchar_t* text = L"") {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(program) + L"\" --gtest_filter=WindowsLockPeer.PlaysItsPart";
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    const std::pair<const wchar_t*, std::wstring> variables[] = {{L"KESTRINE_LOCK_PEER", role},
                                                                 {L"KESTRINE_LOCK_FILE", file},
                                                                 {L"KESTRINE_LOCK_MARKER", marker},
                                                                 {L"KESTRINE_LOCK_TEXT", text}};
    for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, value.c_str());
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, nullptr);
    CloseHandle(nul);
    if (started_) CloseHandle(process_.hThread);
  }
  ~Peer() {
    if (!started_) return;
    if (running(0)) end();
    CloseHandle(process_.hProcess);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool started() const { return started_; }
  // Whether it is still running after `milliseconds`.
  bool running(DWORD milliseconds) {
    return started_ && WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_TIMEOUT;
  }
  void end() {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  // Its exit status; -1 when it did not end within its patience.
  long finish() {
    DWORD status = 0;
    if (!started_ || running(kPeerPatienceMilliseconds + 5000) ||
        !GetExitCodeProcess(process_.hProcess, &status))
      return -1;
    return static_cast<long>(status);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// Bounded, so that a peer that never gets there fails the test instead of hanging it.
bool wait_for(const fs::path& marker, Peer& peer) {
  for (int look = 0; look < 3000 && !fs::exists(marker); ++look) {
    if (!peer.running(10)) return fs::exists(marker);
  }
  return fs::exists(marker);
}

// A second run waits while the first holds the binary file, and the first
// still puts its new file in place meanwhile; the second then finds the new
// file there, and waits again while a third run holds that one. The file ends
// holding what each wrote, and no lock file is left.
TEST_F(WindowsFiles, RunsOnOneFileTakeTurns) {
  const fs::path target = dir_ / "ports.bin";
  const fs::path waiting = dir_ / "waiting";
  write(target, "");
  auto first = lock_file(target, [] {});
  ASSERT_TRUE(first);
  Peer second(L"append", target, waiting, L" second");
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(wait_for(waiting, second)) << "the second run did not wait";
  EXPECT_TRUE(second.running(300));
  ASSERT_TRUE(replace(target, "first"));
  auto third = lock_file(target, [] {});
  ASSERT_TRUE(third);
  first.reset();
  EXPECT_TRUE(second.running(500)) << "the second run did not wait for the new file";
  ASSERT_TRUE(replace(target, "first third"));
  third.reset();
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(contents(target), "first third second");
  EXPECT_EQ(entries(), 2u);
}

// Ctrl-C ends a wait (the run's look at it throws), and a run that ends while
// it holds the lock gives it up, however it ends.
TEST_F(WindowsFiles, AWaitEndsAndALockGoesWithItsRun) {
  const fs::path target = dir_ / "ports.bin";
  const fs::path held = dir_ / "held";
  write(target, "old");
  {
    auto lock = lock_file(target, [] {});
    ASSERT_TRUE(lock);
    // A mutex is the thread's, so a second thread waits as another run would.
    int looks = 0;
    bool ended = false;
    std::thread interrupted([&] {
      try {
        lock_file(target, [&] {
          if (++looks == 3) throw std::runtime_error("Ctrl-C");
        });
      } catch (const std::runtime_error&) {
        ended = true;
      }
    });
    interrupted.join();
    EXPECT_TRUE(ended);
  }
  Peer holder(L"hold", target, held);
  ASSERT_TRUE(wait_for(held, holder));
  // Ended while this run waits for its turn.
  EXPECT_TRUE(lock_file(target, [&] {
    if (holder.running(0)) holder.end();
  }));
}

}  // namespace
}  // namespace kestrine::platform

#endif  // _WIN32
