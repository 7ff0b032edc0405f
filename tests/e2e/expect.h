// Building blocks of expected output: console text of the program's phases,
// report entries, binary port records and small input files.
#ifndef KESTRINE_TESTS_E2E_EXPECT_H_
#define KESTRINE_TESTS_E2E_EXPECT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {

// --- console ---------------------------------------------------------------

// One counter update: five backspaces and n right-aligned in five places.
std::string progress(unsigned n);
// The updates of a counter that shows every multiple of 50 up to n, then n
// itself (the one-way pass and the pair search).
std::string count_to(unsigned n);
// Only the multiples of 50 up to and including n (the binary file phases).
std::string fifties(unsigned n);

// The banner line and the usage text of this build, preceded by the line end
// that the usage reporter writes first.
std::string usage();
// A refused argument: usage(), a blank line, the message with its text, a blank line.
std::string refused(std::string_view message, std::string_view text);

// The console text of a run, phase by phase, in the order of the calls.
class Screen {
 public:
  Screen& sectors(const std::string& updates);
  Screen& one_way(const std::string& updates);
  Screen& ports(const std::string& updates);
  Screen& binary_read(const std::string& updates);
  Screen& zap(const std::string& updates);
  Screen& binary_write(const std::string& updates);
  Screen& pairs(const std::string& updates);
  Screen& found(std::size_t count);
  // The three reading phases of a universe of n sectors, the one-way pass
  // counting to n.
  Screen& loaded(const std::string& sector_updates, unsigned n, const std::string& port_updates);
  // The pair search over n sectors and the count.
  Screen& searched(unsigned n, std::size_t count);

  Screen& sector_error(unsigned long line, std::string_view text, std::string_view detail);
  Screen& port_error(unsigned long line, std::string_view text, std::string_view detail = {});
  Screen& file_error(std::string_view message);
  Screen& usage_after_phases();  // binary file not opened: banner and usage, no message
  Screen& anything();            // any bytes (see kAnything)

  operator std::string() const { return text_; }

 private:
  Screen& caption(std::string_view caption, const std::string& updates);
  std::string text_;
};

std::string exceeds(unsigned n);  // the detail line of a sector above N
inline constexpr std::string_view kNotInteger = "Not a valid integer.";
inline constexpr std::string_view kDuplicate = "Duplicate sector data.";

// --- input files -----------------------------------------------------------

// A port line whose three percentages are 100 %, so each capacity is the
// quantity; letters is the port's class such as "BBS".
std::string port_line(unsigned sector, std::string_view letters, unsigned fuel, unsigned organics,
                      unsigned equipment);

// sectors.txt and ports.txt, and the arguments that name them.
Files universe(std::string sectors, std::string ports);
std::vector<std::string> with_universe(std::vector<std::string> more = {});

// --- report ----------------------------------------------------------------

// One 32-character sector entry of the report.
std::string entry(unsigned sector, std::string_view letters, unsigned fuel, unsigned organics,
                  unsigned equipment, bool starred = false);
// The report of a pair list, given as (primary entry, partner entry).
std::string report(const std::vector<std::pair<std::string, std::string>>& pairs);
File report_file(std::string bytes, std::string name = "pairs.lst");
File empty_report(std::string name = "pairs.lst");

// --- binary port data file -------------------------------------------------

std::string record(unsigned port_class, unsigned fuel, unsigned organics, unsigned equipment);
// A file of n records: the given ones by sector number, the rest zero.
std::string binary(unsigned n, const std::map<unsigned, std::string>& records = {});

// --- small helpers ---------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t count);

}  // namespace e2e

#endif  // KESTRINE_TESTS_E2E_EXPECT_H_
