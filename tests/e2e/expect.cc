/*
 * Builds the exact texts and bytes that the end-to-end cases expect: the screen output, the usage
 * text, the report, and the text and binary data files. Screen collects its output in one string;
 * its methods append to it and return the same object, so the order of the chained calls is the
 * order on the screen and nothing checks it. The caption methods take the counter's updates as
 * ready text, made by progress(), fifties() or count_to(). Input files from universe() belong with
 * the switches from with_universe(), and entry() makes the lines that report() lays out.
 */
#include "expect.h"

#include <cstdio>

#include "support/text.h"

namespace e2e {
namespace {

// The width is a minimum: right(9, 5) gives four blanks and the 9, while a longer number is not
// cut to the width.
std::string right(unsigned n, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%*u", width, n);
  return buffer;
}

// The usage lines in order; the two priority lines are left out of the reduced build.
const char* const kUsageLines[] = {
    "Usage: kestrine.exe [options]",
    "",
    "Options:",
    "",
    "/n# - number of sectors in universe (100 to 65535); default 1000",
    "/c# - minimum capacity of relevant products (0 to 65535); default 0",
    "/a - use capacities as reported - no calculations",
    "/p# - priority class (1 to 4); default=2",
    "/d# - priority delta (0 to 31); default=0",
    "/z# - zap port from binary data file",
    "/b<filename> - binary port data file",
    "/s<filename> - sector data file",
    "/r<filename> - port data file",
    "/o<filename> - report file; default 'pairs.lst'",
    "/t<mask> - type of ports to find:",
    "           BBS_SSB - Triple-trading pairs",
    "           BxS_SxB - Equipment/Fuel Ore trading",
    "           xBS_xSB - Equipment/Organics trading",
    "           BBS_BSB - Equipment/Organics trading, buying Fuel Ore",
    "           BSx_SBx - Organics/Fuel Ore trading",
    "           xxB_xxB - Sell/Steal/Move",
    "           xxS_xxS - Rob/Move",
    "",
    "           If none are specified, xBS_xSB is assumed.",
    "           You may use multiple /t switches.",
    "",
    "Example: kestrine /n5000 /ssectors.txt /rports.txt /txbs_xsb",
    "",
    "The above searches for port pairs which buy and sell organics, for the most",
    "cost-effective cross-trading, in a universe with 5000 sectors.",
    "Port data is read in from 'ports.txt', sector data from 'sectors.txt',",
    "and the results are written to the default of 'pairs.lst'.",
};

}  // namespace

std::string repeat(std::string_view piece, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += piece;
  return s;
}

std::string progress(unsigned n) { return support::progress(n); }

// A multiple of 50 is shown once, not again at the end: 120 gives 50, 100, 120, and 200 gives 50,
// 100, 150, 200.
std::string count_to(unsigned n) {
  std::string s = fifties(n);
  if (n % 50 != 0) s += progress(n);
  return s;
}

// Empty below 50. A rest is not shown: 120 gives 50 and 100 only.
std::string fifties(unsigned n) {
  std::string s;
  for (unsigned k = 50; k <= n; k += 50) s += progress(k);
  return s;
}

std::string usage() {
  std::string s = "\nCorvanth Port Pair Finder v0.07 - by the kestrine developers\n";
  int line = 0;
  for (const char* text : kUsageLines) {
    ++line;
    if (reduced_build() && (line == 8 || line == 9)) continue;
    s += text;
    s += '\n';
  }
  return s;
}

std::string refused(std::string_view message, std::string_view text) {
  return usage() + "\n" + std::string(message) + std::string(text) + "\n\n";
}

// Nothing ends the line after the updates, so a later caption needs one line feed to end it and a
// second for the blank line. The very first caption has no line to end and takes only one.
Screen& Screen::caption(std::string_view caption, const std::string& updates) {
  text_ += text_.empty() ? "\n" : "\n\n";
  text_ += caption;
  text_ += updates;
  return *this;
}

Screen& Screen::sectors(const std::string& u) { return caption(support::kSectorCaption, u); }
Screen& Screen::one_way(const std::string& u) { return caption(support::kOneWayCaption, u); }
Screen& Screen::ports(const std::string& u) { return caption(support::kPortCaption, u); }
Screen& Screen::binary_read(const std::string& u) {
  return caption(support::kBinaryReadCaption, u);
}
Screen& Screen::zap(const std::string& u) { return caption(support::kZapCaption, u); }
Screen& Screen::binary_write(const std::string& u) {
  return caption(support::kBinaryWriteCaption, u);
}
Screen& Screen::pairs(const std::string& u) { return caption(support::kSearchCaption, u); }
// Unlike a caption, this ends its own line, so text appended after it needs just one line feed to
// leave a blank line.
Screen& Screen::found(std::size_t count) {
  text_ += "\n\nNumber of pairs found: " + std::to_string(count) + "\n";
  return *this;
}
// The one-way phase counts through all n sectors whatever the files hold, so only the other two
// phases need their updates from the caller.
Screen& Screen::loaded(const std::string& sector_updates, unsigned n,
                       const std::string& port_updates) {
  return sectors(sector_updates).one_way(count_to(n)).ports(port_updates);
}
Screen& Screen::searched(unsigned n, std::size_t count) { return pairs(count_to(n)).found(count); }

Screen& Screen::sector_error(unsigned long line, std::string_view text, std::string_view detail) {
  text_ += "\n\nBad sector data on line " + std::to_string(line) + ": " + std::string(text) +
           "\n\n" + std::string(detail) + "\n";
  return *this;
}
Screen& Screen::port_error(unsigned long line, std::string_view text, std::string_view detail) {
  text_ += "\n\nBad port data on line " + std::to_string(line) + ": " + std::string(text) + "\n\n";
  // With no detail the output stops after the blank line; sector_error() has no such test and adds
  // a line even for an empty detail.
  if (!detail.empty()) text_ += std::string(detail) + "\n";
  return *this;
}
Screen& Screen::file_error(std::string_view message) {
  text_ += "\n\n" + std::string(message) + "\n";
  return *this;
}
// No separator is added here because usage() starts with a line feed of its own.
Screen& Screen::usage_after_phases() {
  text_ += usage();
  return *this;
}
Screen& Screen::anything() {
  text_ += kAnything;
  return *this;
}

std::string exceeds(unsigned n) { return "Exceeds number of sectors (" + std::to_string(n) + ")."; }

// At 100% the calculated capacity equals the quantity. The letters must be at least three; any
// letter but 'B' counts as selling. For example, 6, "SSB", 500, 100, 500 gives "6  500 100%  100
// 100% -500 100%".
std::string port_line(unsigned sector, std::string_view letters, unsigned fuel, unsigned organics,
                      unsigned equipment) {
  unsigned q[3] = {fuel, organics, equipment};
  std::string line = std::to_string(sector);
  for (int i = 0; i < 3; ++i) {
    line += letters[i] == 'B' ? " -" : "  ";
    line += std::to_string(q[i]) + " 100%";
  }
  return line + "\n";
}

Files universe(std::string sectors, std::string ports) {
  return {File{"sectors.txt", std::move(sectors)}, File{"ports.txt", std::move(ports)}};
}

// The file names must match those in universe(). Without a "/n" in the added switches the
// program's default of 1000 sectors applies.
std::vector<std::string> with_universe(std::vector<std::string> more) {
  std::vector<std::string> args = {"/ssectors.txt", "/rports.txt"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The star or a blank always fills the first column, so with numbers of up to five digits an entry
// is 32 characters wide and the second column of the report stays aligned.
std::string entry(unsigned sector, std::string_view letters, unsigned fuel, unsigned organics,
                  unsigned equipment, bool starred) {
  return std::string(starred ? "*" : " ") + right(sector, 5) + " - " + std::string(letters) +
         " - " + right(fuel, 5) + " " + right(organics, 5) + " " + right(equipment, 5);
}

// Two pairs stand side by side, the first ports on the upper line and their partners below, then a
// blank line. Of three pairs the last stands alone, with no blanks after it. No pairs give an
// empty text.
std::string report(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string s;
  for (std::size_t k = 0; k < pairs.size(); k += 2) {
    bool two = k + 1 < pairs.size();
    s += pairs[k].first + (two ? "         " + pairs[k + 1].first : "") + "\n";
    s += pairs[k].second + (two ? "         " + pairs[k + 1].second : "") + "\n\n";
  }
  return s;
}

File report_file(std::string bytes, std::string name) {
  return text_file(std::move(name), std::move(bytes));
}
File empty_report(std::string name) { return text_file(std::move(name), ""); }

// Seven bytes: the class, then three 16-bit quantities, low byte first. 600 is 0x0258 and is
// stored as 0x58, 0x02.
std::string record(unsigned port_class, unsigned fuel, unsigned organics, unsigned equipment) {
  std::string r(1, static_cast<char>(port_class));
  for (unsigned v : {fuel, organics, equipment}) {
    r += static_cast<char>(v & 0xff);
    r += static_cast<char>((v >> 8) & 0xff);
  }
  return r;
}

// Sector s starts at byte 7 * (s - 1), so sector 2 is at 7, and ten sectors take 70 bytes. Sectors
// without a record stay all zero bytes. Keys must lie in 1 to n, and each record must be exactly 7
// bytes, or the replacement would move the ones behind it.
std::string binary(unsigned n, const std::map<unsigned, std::string>& records) {
  std::string file(7 * static_cast<std::size_t>(n), '\0');
  for (const auto& [sector, rec] : records) file.replace(7 * (sector - 1), 7, rec);
  return file;
}

}  // namespace e2e
