// Running the program as a child process: a fixed working directory, standard
// input from /dev/null, standard output and standard error captured apart.
// Other ways of running it (a pseudo-terminal, say) belong beside this one and
// return the same ProcessResult.
#ifndef KESTRINE_TESTS_SUPPORT_PROCESS_H_
#define KESTRINE_TESTS_SUPPORT_PROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct ProcessOptions {
  // Largest file the child may write (RLIMIT_FSIZE). SIGXFSZ is ignored in the
  // child, so a write past it fails with an error instead of killing it, unless
  // the child is to show that it ignores the signal itself.
  std::optional<unsigned long> file_size_limit;
  bool file_size_signal_ignored = true;
  // The child is killed when it has not ended after this many seconds.
  int timeout_seconds = 120;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status when the child exited
  int signal = 0;   // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string failure;  // why the child could not be run at all, if so
};

// Runs argv[0] (looked up on PATH when it has no slash) with the rest of argv.
ProcessResult run_process(const std::filesystem::path& directory,
                          const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace support

#endif  // KESTRINE_TESTS_SUPPORT_PROCESS_H_
