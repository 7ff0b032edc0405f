// Runs the program under test as a child process in a given directory, with
// standard input from /dev/null and, if asked, a limit on the size of the files
// it writes.
#ifndef KESTRINE_TESTS_IO_FAULTS_CHILD_H_
#define KESTRINE_TESTS_IO_FAULTS_CHILD_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace io_faults {

struct ChildResult {
  std::string out;      // standard output, byte for byte
  std::string err;      // standard error (sanitizer reports land here)
  int status = -1;      // the exit status, -1 when the child did not exit
  int signal = 0;       // the signal that ended it, if any
  std::string failure;  // why it could not be run at all, if so
};

// `file_size_limit` becomes RLIMIT_FSIZE with SIGXFSZ ignored, so a write past
// it fails with EFBIG instead of killing the child. A child still running after
// `kill_after_seconds` is killed (a safety net, not a measurement).
ChildResult run_child(const std::filesystem::path& directory, const std::vector<std::string>& argv,
                      std::optional<unsigned long> file_size_limit = std::nullopt,
                      int kill_after_seconds = 120);

}  // namespace io_faults

#endif  // KESTRINE_TESTS_IO_FAULTS_CHILD_H_
