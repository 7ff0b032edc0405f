// End-to-end cases: each one runs the built program, once or several times, in
// a fresh directory holding the case's input files, and compares the exact
// console bytes, the exit status and the exact bytes of every file left in the
// directory with the expected ones.
#ifndef KESTRINE_TESTS_E2E_HARNESS_H_
#define KESTRINE_TESTS_E2E_HARNESS_H_

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/text.h"

namespace e2e {

// A file of the case directory. As an input it is written before the first run;
// as an expectation it is compared after a run.
struct File {
  File() = default;
  File(std::string name, std::string bytes) : name(std::move(name)), bytes(std::move(bytes)) {}

  std::string name;  // relative to the case directory
  std::string bytes;
  // Expected only: written in text mode, so its line ends follow the platform's
  // (see KESTRINE_E2E_CRLF).
  bool text = false;
  std::optional<unsigned> mode;        // permission bits, set or expected
  std::optional<std::string> link_to;  // a symbolic link with this target
};
using Files = std::vector<File>;

File text_file(std::string name, std::string bytes);
File symlink_file(std::string name, std::string target);

// Expected standard output may contain this marker; it matches any bytes.
extern const std::string kAnything;

struct Run {
  std::vector<std::string> args;
  std::string out;  // exact expected standard output ('\n' for the console line end)
  int status = 0;
  // Files whose content this run sets. After the run the directory holds exactly
  // the inputs and the files named by this and the earlier runs, each with the
  // bytes most recently given for it: an input that no run names must be
  // unchanged, and a file that nobody names must not exist. The reduced build's
  // empty "debug.log" is expected without being named.
  Files files;
  std::optional<unsigned long> file_size_limit;
};

struct Case {
  std::string name;  // letters, digits and '_' only
  Files inputs;
  std::vector<Run> runs;
};

Case single(std::string name, Files inputs, std::vector<std::string> args, std::string out,
            int status, Files files = {});

// Whether the program under test is the reduced build (no priority switches).
bool reduced_build();

// The command that starts the program: KESTRINE_E2E_COMMAND split on blanks if
// set, else the program that this test was built with.
std::vector<std::string> program_command();

void run_case(const Case& c);

using support::printable;

class E2E : public ::testing::TestWithParam<Case> {};

struct CaseName {
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace e2e

// Instantiates the case table `cases` (a function returning std::vector<Case>)
// under the group name `group`.
#define E2E_CASES(group, cases) \
  INSTANTIATE_TEST_SUITE_P(group, E2E, ::testing::ValuesIn(cases()), ::e2e::CaseName())

#endif  // KESTRINE_TESTS_E2E_HARNESS_H_
