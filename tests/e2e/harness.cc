/*
 * Plays a Case in its own temporary directory and holds the outcome against a map of expected
 * files. run_case writes the inputs, then for each run starts the program, compares its output,
 * error text and status, merges the run's files into the map and compares the whole directory with
 * it. The map carries over from run to run, so the runs of a case depend on their order. A fatal
 * googletest assertion leaves just the function it stands in, which is why run_case asks for fatal
 * failures itself.
 */
#include "harness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

#ifndef KESTRINE_E2E_PROGRAM
#error "KESTRINE_E2E_PROGRAM must name the program under test"
#endif
#ifndef KESTRINE_E2E_REDUCED
#define KESTRINE_E2E_REDUCED 0
#endif

namespace fs = std::filesystem;

namespace e2e {

// The length is given because the constructor from a plain literal would stop at the leading zero
// byte and leave the marker empty. The marker holds no '\n', so platform_text passes it through
// unchanged.
const std::string kAnything("\0*any*\0", 7);

File text_file(std::string name, std::string bytes) {
  File f{std::move(name), std::move(bytes)};
  f.text = true;
  return f;
}

File symlink_file(std::string name, std::string target) {
  File f{std::move(name), {}};
  // bytes stays empty and unused: write_input and check_file both look at link_to first.
  f.link_to = std::move(target);
  return f;
}

Case single(std::string name, Files inputs, std::vector<std::string> args, std::string out,
            int status, Files files) {
  Run run;
  run.args = std::move(args);
  run.out = std::move(out);
  run.status = status;
  run.files = std::move(files);
  return Case{std::move(name), std::move(inputs), {std::move(run)}};
}

bool reduced_build() { return KESTRINE_E2E_REDUCED != 0; }

std::vector<std::string> program_command() {
  const char* command = std::getenv("KESTRINE_E2E_COMMAND");
  if (command == nullptr || *command == '\0') return {KESTRINE_E2E_PROGRAM};
  std::vector<std::string> words;
  std::istringstream in(command);
  // Quotes have no special meaning here, so a word cannot contain a blank. Two blanks in a row
  // yield an empty word, which is dropped: "run  prog" gives {"run", "prog"}.
  for (std::string word; std::getline(in, word, ' ');)
    if (!word.empty()) words.push_back(word);
  return words;
}

namespace {

bool crlf_line_ends() {
  const char* v = std::getenv("KESTRINE_E2E_CRLF");
  return v != nullptr && std::string(v) == "1";
}

// Expected text-mode bytes: the platform's line end for each '\n'.
std::string platform_text(const std::string& text) {
  if (!crlf_line_ends()) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Where two byte strings first differ, with some context, for a failure message.
std::string difference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Shows up to 60 bytes before the difference: at byte 100 the window starts at 40 and covers
  // bytes 40 to 199. from never exceeds the size of either string, so substr cannot throw.
  std::size_t from = at > 60 ? at - 60 : 0;
  std::ostringstream m;
  m << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n  expected: ..." << printable(expected.substr(from, 160))
    << "\n  actual:   ..." << printable(actual.substr(from, 160));
  if (expected.size() + actual.size() < 6000)
    m << "\n  whole expected: " << printable(expected)
      << "\n  whole actual:   " << printable(actual);
  return m.str();
}

// Matches expected text in which kAnything stands for any run of bytes.
bool matches(const std::string& pattern, const std::string& actual) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    std::size_t at = pattern.find(kAnything, from);
    parts.push_back(pattern.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + kAnything.size();
  }
  // Without a marker the texts must be equal. Otherwise the first part is tied to the start, the
  // last to the end, and those between must follow in order.
  if (parts.size() == 1) return pattern == actual;
  if (actual.compare(0, parts.front().size(), parts.front()) != 0) return false;
  std::size_t pos = parts.front().size();
  // Taking the earliest hit for each middle part leaves the most text for the later ones, so no
  // backtracking is needed.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    std::size_t at = actual.find(parts[i], pos);
    if (at == std::string::npos) return false;
    pos = at + parts[i].size();
  }
  const std::string& last = parts.back();
  // The size test keeps the last part from overlapping bytes already matched. For "ab", marker,
  // "ba" against "aba", pos is 2 and 4 bytes are needed, but there are 3, so it fails.
  return actual.size() >= pos + last.size() &&
         actual.compare(actual.size() - last.size(), last.size(), last) == 0;
}

void write_input(const fs::path& dir, const File& f) {
  fs::path path = dir / f.name;
  fs::create_directories(path.parent_path());
  if (f.link_to) {
    fs::create_symlink(*f.link_to, path);
    return;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
  // Closed before the check, so that an error in flushing the buffer shows in the stream state
  // too.
  out.close();
  ASSERT_TRUE(out) << "cannot write input " << path;
  // The mode comes last, since a read-only one could refuse the opening for writing.
  if (f.mode) fs::permissions(path, static_cast<fs::perms>(*f.mode), fs::perm_options::replace);
}

// Every file and symbolic link under dir (directories themselves are not listed).
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // is_directory follows links, so the second test keeps a link to a directory in the list. The
    // iterator does not descend into such a link.
    if (it->is_directory() && !it->is_symlink()) continue;
    names.insert(it->path().lexically_relative(dir).generic_string());
  }
  return names;
}

void check_file(const fs::path& dir, const File& want, const std::string& run_label) {
  fs::path path = dir / want.name;
  SCOPED_TRACE(run_label + ", file " + want.name);
  if (want.link_to) {
    ASSERT_TRUE(fs::is_symlink(path)) << "expected a symbolic link";
    EXPECT_EQ(fs::read_symlink(path).string(), *want.link_to);
    return;
  }
  // This test has to come first: is_regular_file follows links and would accept a link to a
  // regular file.
  ASSERT_FALSE(fs::is_symlink(path)) << "expected a file, found a symbolic link";
  ASSERT_TRUE(fs::is_regular_file(path)) << "expected a regular file";
  std::string expected = want.text ? platform_text(want.bytes) : want.bytes;
  std::string actual = support::read_file(path);
  EXPECT_TRUE(expected == actual) << difference(expected, actual);
  if (want.mode) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type from st_mode, so 0100644 compares as 0644.
    EXPECT_EQ(st.st_mode & 07777, *want.mode) << "permission bits";
  }
}

std::string command_line(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += " '" + printable(a) + "'";
  return s;
}

}  // namespace

void run_case(const Case& c) {
  fs::path base = fs::temp_directory_path() / "kestrine-e2e-XXXXXX";
  std::string templ = base.string();
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change; templ then
  // holds the real path.
  ASSERT_NE(mkdtemp(templ.data()), nullptr) << "cannot make a temporary directory";
  fs::path dir = templ;

  // The expected state of the directory, updated run by run.
  std::map<std::string, File> expected;
  // Entered before the inputs, so that an input of the same name replaces it.
  if (reduced_build()) expected["debug.log"] = File{"debug.log", ""};
  for (const File& f : c.inputs) {
    write_input(dir, f);
    expected[f.name] = f;
  }

  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    const Run& run = c.runs[i];
    std::string label = "run " + std::to_string(i + 1) + ":" + command_line(run.args);
    SCOPED_TRACE(label);

    std::vector<std::string> argv = program_command();
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    support::ProcessOptions options;
    options.file_size_limit = run.file_size_limit;
    support::ProcessResult result = support::run_process(dir, argv, options);

    ASSERT_TRUE(result.failure.empty()) << result.failure;
    ASSERT_FALSE(result.timed_out) << "the program did not end";
    ASSERT_EQ(result.signal, 0) << "the program was ended by signal " << result.signal;
    std::string want_out = platform_text(run.out);
    EXPECT_TRUE(matches(want_out, result.out))
        << "standard output: " << difference(want_out, result.out);
    EXPECT_EQ(printable(result.err), "") << "standard error must stay empty";
    EXPECT_EQ(result.status, run.status) << "exit status";

    // The latest bytes for a name win, and a file this run does not name must still match what was
    // expected before.
    for (const File& f : run.files) expected[f.name] = f;
    std::set<std::string> want_names;
    for (const auto& [name, f] : expected) want_names.insert(name);
    std::set<std::string> have_names = listing(dir);
    for (const auto& name : want_names)
      EXPECT_TRUE(have_names.count(name)) << label << ": missing file " << name;
    for (const auto& name : have_names)
      EXPECT_TRUE(want_names.count(name)) << label << ": unexpected file " << name;
    // A missing file has been reported above, so just those present are compared.
    for (const auto& [name, f] : expected)
      if (have_names.count(name)) check_file(dir, f, label);
    // Later runs build on this one's files, so a fatal failure, also one inside check_file or
    // write_input, ends the case. After failed EXPECT checks alone the runs go on.
    if (::testing::Test::HasFatalFailure()) break;
  }

  if (::testing::Test::HasFailure()) {
    std::cout << "kept the case directory " << dir << "\n";
  } else {
    // With an error code, remove_all reports a failed clean-up there instead of throwing, and the
    // case still passes.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}

TEST_P(E2E, Run) { run_case(GetParam()); }

}  // namespace e2e
