/*
 * Turns a numeric code and the offending text into finished console text and throws it in a Fault
 * with the exit status for that kind of error. A lookup that finds no message gives null or an
 * empty detail, and the reporter then leaves that part out. Usage errors repeat the banner and
 * usage text before the message, while data errors name the input line first and explain
 * afterwards. The interrupt check throws a Fault too, so callers handle one exception type.
 */
#include "app/diagnostics.h"

#include <cstdio>

#include "app/build.h"
#include "platform/platform.h"

namespace kestrine {
namespace {

// Printed in this order, each with a line end added. The reduced build drops two entries by index,
// so adding or removing a line before the /p# entry means changing kPriorityLines too.
constexpr const char* kUsageLines[] = {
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

// Usage lines 8 and 9 (counted from 1) describe the priority switches.
constexpr std::size_t kPriorityLines[] = {7, 8};

// Null means that nothing follows the usage text, so the offending text is left out as well. The
// reduced build answers null for both priority codes.
const char* usage_message(int code) {
  switch (code) {
    case 3: return "Bad sector data filename: ";
    case 4: return "Bad report filename: ";
    case 5: return "Invalid number of sectors: ";
    case 6: return "Invalid parameter: ";
    case 8: return kReducedBuild ? nullptr : "Invalid priority class: ";
    case 9: return kReducedBuild ? nullptr : "Invalid priority delta: ";
    case 10: return "Bad port data filename: ";
    case 11: return "Invalid port pair type: ";
    case 12: return "Invalid capacity number: ";
    case 14: return "Invalid zap sector: ";
    default: return nullptr;
  }
}

const char* file_message(int code) {
  switch (code) {
    case 301: return "Error reading sector file.";
    case 302: return "Error reading port file.";
    case 303: return "Error writing to report file.";
    case 304: return "Error reading binary port file.";
    case 305: return "Error writing binary port file.";
    default: return nullptr;
  }
}

// The sector data and port data reporters differ only in their heading and details.
[[noreturn]] void report_data_error(const char* heading, std::string_view text,
                                    std::uint64_t line, const std::string& detail) {
  std::string out = "\n\n";
  out += heading;
  out += std::to_string(line);
  out += ": ";
  out += text;
  out += "\n\n";
  // A code without a detail ends the text after the empty line.
  if (!detail.empty()) out += detail + "\n";
  throw Fault(kBadData, std::move(out));
}

}  // namespace

std::string banner_and_usage() {
  char banner[64];
  // The minor version is padded to two digits, so 0 and 7 print as v0.07. The buffer holds 63
  // characters and the terminator; snprintf would cut a longer line.
  std::snprintf(banner, sizeof banner, "Corvanth Port Pair Finder v%u.%02u", kVersionMajor,
                kVersionMinor);
  std::string out = banner;
  out += " - by the kestrine developers\n";
  for (std::size_t i = 0; i < std::size(kUsageLines); ++i) {
    if (kReducedBuild && (i == kPriorityLines[0] || i == kPriorityLines[1])) continue;
    out += kUsageLines[i];
    out += '\n';
  }
  return out;
}

void report_usage_error(std::string_view text, int code) {
  std::string out = "\n" + banner_and_usage();
  // The text appears only together with a message: code 5 with "0" appends "Invalid number of
  // sectors: 0", while an unlisted code adds nothing.
  if (const char* message = usage_message(code)) {
    out += "\n";
    out += message;
    out += text;
    out += "\n\n";
  }
  throw Fault(kUsage, std::move(out));
}

void report_sector_data_error(std::string_view text, std::uint64_t line, int code,
                              unsigned sector_count) {
  std::string detail;
  switch (code) {
    case 101: detail = "Exceeds number of sectors (" + std::to_string(sector_count) + ")."; break;
    case 102: detail = "Not a valid integer."; break;
    case 103: detail = "Duplicate sector data."; break;
  }
  report_data_error("Bad sector data on line ", text, line, detail);
}

void report_port_data_error(std::string_view text, std::uint64_t line, int code) {
  std::string detail;
  // An unlisted code leaves detail empty, and the report then gives only the input line and its
  // text.
  switch (code) {
    case 202: detail = "Not enough sectors in binary file."; break;
    case 203: detail = "Too many sectors in binary file."; break;
    case 204: detail = "Invalid port class in binary file."; break;
  }
  report_data_error("Bad port data on line ", text, line, detail);
}

void report_file_error(int code) {
  std::string out = "\n\n";
  // An unlisted code still throws with the file error status, but its text is just two line ends.
  if (const char* message = file_message(code)) {
    out += message;
    out += '\n';
  }
  throw Fault(kFileError, std::move(out));
}

std::string out_of_memory_text() { return "\nOut of memory.\n"; }

void report_out_of_memory() { throw Fault(kOutOfMemory, out_of_memory_text()); }

std::string aborting_text() { return "\n\nAborting.\n"; }

void check_interrupt() {
  if (platform::interrupted()) throw Fault(kUsage, aborting_text());
}

}  // namespace kestrine
